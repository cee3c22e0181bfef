#pragma once
// Paths in the build tree that test and benchmark programs read. CMake
// defines the ones a program uses in a source generated for that program
// (hvx_build_paths): as compile definitions they would put absolute paths on
// every object's command line, and no object built in one checkout could then
// come from the compiler cache in another.

namespace build_paths {

extern const char kTestHome[];            // every test program: its own home folder
extern const char kFuzzCorpus[];          // a fuzz replay test: its seed inputs
extern const char kDoublesDir[];          // HVXLIB's tests: the transport doubles
extern const char kScenariosDir[];        // HVXLIB's loader tests: its trial installations
extern const char kProbe[];               // the loader tests' probe program
extern const char kInstalledHvxlib[];     // HVXLIB as built, beside the real transports
extern const char kDecoderDir[];          // the folder of the real decode utility
extern const char kUsbOnlyDir[];          // an installation of HVXLIB without TORLANB
extern const char kTorlanbLibrary[];      // TORLANB as built
extern const char kTorlanbNetHelper[];    // the namespace tests' helper program
extern const char kHvxProgram[];          // the hvx command as built
extern const char kWindowPictures[];      // the viewer's screenshots for review
extern const char kGstPluginDir[];        // the folder of the built GStreamer plugin
extern const char kGstSystemPluginDir[];  // the system's GStreamer plugins
extern const char kBuildDir[];            // the build tree itself
extern const char kExampleSource[];       // the examples folder of the sources

}  // namespace build_paths
