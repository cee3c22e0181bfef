// `cpack -G DEB` in the build: each package holds its component's files
// under /usr and depends on the Debian packages its programs and libraries
// use.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_paths.h"
#include "command_runner.h"

namespace {

namespace fs = std::filesystem;
using hvx::testing::readText;
using hvx::testing::runToEnd;

const fs::path kHome = build_paths::kTestHome;
// These prefixes match the form in which dpkg-deb -c prints paths, with a leading ./ before usr,
// so they compare directly with contentPaths' output.
const std::string kLib = std::string("./usr/") + HVX_INSTALL_LIBDIR + "/";
const std::string kBin = std::string("./usr/") + HVX_INSTALL_BINDIR + "/";
const std::string kInclude = std::string("./usr/") + HVX_INSTALL_INCLUDEDIR + "/";
const std::string kShare = std::string("./usr/") + HVX_INSTALL_DATADIR + "/";

// One expected package: every entry in files must appear in its listing, no entry in foreignFiles
// may, and each dependency must occur somewhere in its Depends field.
struct PackageCase {
    std::string name;
    std::vector<std::string> files;         // path at the start of a `dpkg-deb -c` line's name
    std::vector<std::string> foreignFiles;  // in another package
    std::vector<std::string> dependencies;  // each in the Depends field
};

// The path column of each line of `dpkg-deb -c` (symbolic links keep their " -> target").
std::vector<std::string> contentPaths(const std::string& listing) {
    std::vector<std::string> paths;
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        // A last line without a trailing newline still counts.
        if (end == std::string::npos) {
            end = listing.size();
        }
        const std::string line = listing.substr(at, end - at);
        // The path column starts at the first " ./" in the line, and everything from the dot
        // onward is kept, including the arrow and target of a symbolic link.
        const std::size_t path = line.find(" ./");
        if (path != std::string::npos) {
            paths.push_back(line.substr(path + 1));
        }
        // This steps past the newline; when end is the listing's size, the loop ends.
        at = end + 1;
    }
    return paths;
}

bool listed(const std::vector<std::string>& paths, const std::string& file) {
    for (const std::string& path : paths) {
        // A plain entry must equal file exactly; a symbolic link matches when its text starts with
        // file followed by " -> ", so a longer name that merely begins with file never matches.
        if (path == file || path.rfind(file + " -> ", 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(DebianPackages, HoldTheirComponentsAndDependOnWhatTheyUse) {
    const fs::path out = kHome / "packages";
    fs::remove_all(out);
    // cpack writes the .deb files into out; the 240-second limit is twice runToEnd's default.
    ASSERT_TRUE(
        runToEnd({HVX_CPACK, "-G", "DEB", "--config",
                  std::string(build_paths::kBuildDir) + "/CPackConfig.cmake", "-B", out.string()},
                 kHome / "cpack.txt", 240000));

    // The runtime package name and the library file suffix both carry the SO version; with version
    // 1 they would be libhvxlib1 and .so.1.
    const std::string runtime = std::string("libhvxlib") + HVX_LIBRARY_SOVERSION;
    const std::string soname = std::string(".so.") + HVX_LIBRARY_SOVERSION;
    // Dependencies such as `runtime (= ` are partial on purpose: they require an exact-version
    // dependency on the runtime without fixing which version it is. Optional packages are listed
    // only when their build macros are defined.
    const std::vector<PackageCase> packages = {
        {runtime,
         {kLib + "libHVXLIB" + soname, kLib + "libKOVAX" + soname, kLib + "libKOVAX.so",
          kLib + "libTORLANB" + soname, kLib + "libTORLANB.so", kLib + "libHVXUTIL" + soname,
          kLib + "libHVXUTIL.so", "./usr/lib/udev/rules.d/70-arventa-usb-camera.rules"},
         {kLib + "libHVXLIB.so", kInclude + "HVXLIB.h", kBin + "hvx"},
         {"libusb-1.0-0", "libfmt9", "libstdc++6"}},
        {"libhvxlib-dev",
         {kInclude + "HVXLIB.h", kInclude + "KOVAX.h", kInclude + "TORLANB.h",
          kInclude + "HVXUTIL.h", kInclude + "arventa/records.h", kLib + "libHVXLIB.so",
          kLib + "cmake/HVXLIB/HVXLIBConfig.cmake", kLib + "cmake/HVXLIB/HVXLIBConfigVersion.cmake",
          kLib + "cmake/HVXLIB/HVXLIBTargets.cmake", kLib + "pkgconfig/hvxlib.pc"},
         {kLib + "libHVXLIB" + soname, kInclude + "arventa/lock_obj.h"},
         {runtime + " (= "}},
        {"hvx-tools",
         {kBin + "hvx", kBin + "wn2-sim", kLib + "libKOVAX_virtual.so"},
         {kLib + "libKOVAX.so", kLib + "libHVXLIB" + soname},
         {runtime + " (= ", "libpng16-16"}},
#ifdef HVX_GST_PLUGIN_INSTALL_DIR
        {"gstreamer1.0-hvx",
         {std::string("./usr/") + HVX_GST_PLUGIN_INSTALL_DIR + "/libgsthvx.so"},
         {kLib + "libHVXLIB" + soname, kBin + "hvx"},
         {runtime + " (= ", "libgstreamer1.0-0", "libgstreamer-plugins-base1.0-0"}},
#endif
#ifdef HVX_WITH_VIEWER
        {"lorvexquick",
         {kBin + "LorvexQuick", kShare + "applications/com.arventa.LorvexQuick.desktop",
          kShare + "metainfo/com.arventa.LorvexQuick.metainfo.xml",
          kShare + "icons/hicolor/scalable/apps/com.arventa.LorvexQuick.svg",
          kShare + "icons/hicolor/16x16/apps/com.arventa.LorvexQuick.png",
          kShare + "icons/hicolor/256x256/apps/com.arventa.LorvexQuick.png"},
         {kLib + "libHVXLIB" + soname, kBin + "hvx"},
         {runtime + " (= ", "libqt6widgets6", "libqt6svg6"}},
#endif
#ifdef HVX_PYTHON_MODULE_FILE
        // On Debian's own Python path, whatever prefix the build was configured with.
        {"python3-hvxlib",
         {"./usr/lib/python3/dist-packages/hvxlib/__init__.py",
          std::string("./usr/lib/python3/dist-packages/hvxlib/") + HVX_PYTHON_MODULE_FILE,
          "./usr/lib/python3/dist-packages/hvxlib/_hvxlib.pyi"},
         {kLib + "libHVXLIB" + soname},
         {runtime + " (= ", "python3-numpy"}},
#endif
    };

    // Counting every .deb in out catches an extra package as well as a missing one, since the
    // expected list grows only with the optional components that are enabled.
    std::size_t debFiles = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        debFiles += entry.path().extension() == ".deb";
    }
    EXPECT_EQ(debFiles, packages.size());

    for (const PackageCase& package : packages) {
        SCOPED_TRACE(package.name);
        fs::path deb;
        for (const auto& entry : fs::directory_iterator(out)) {
            // The underscore after the name keeps one package name from matching a longer name
            // that begins with it; if several files match, the last one visited is used.
            if (entry.path().filename().string().rfind(package.name + "_", 0) == 0) {
                deb = entry.path();
            }
        }
        ASSERT_FALSE(deb.empty()) << "no package " << package.name;

        const fs::path listingFile = kHome / (package.name + "-contents.txt");
        ASSERT_TRUE(runToEnd({"dpkg-deb", "-c", deb.string()}, listingFile));
        const auto paths = contentPaths(readText(listingFile));
        for (const std::string& file : package.files) {
            EXPECT_TRUE(listed(paths, file)) << file << "\n" << readText(listingFile);
        }
        for (const std::string& file : package.foreignFiles) {
            EXPECT_FALSE(listed(paths, file)) << file;
        }

        const fs::path dependsFile = kHome / (package.name + "-depends.txt");
        ASSERT_TRUE(runToEnd({"dpkg-deb", "-f", deb.string(), "Depends"}, dependsFile));
        const std::string depends = readText(dependsFile);
        for (const std::string& dependency : package.dependencies) {
            // Each dependency is looked up as a substring of the field, which lets the partial `(=
            // ` entries match whatever version follows them.
            EXPECT_NE(depends.find(dependency), std::string::npos) << depends;
        }
    }

    // The development package's hvxlib.pc names the package's prefix.
    const fs::path extracted = kHome / "libhvxlib-dev";
    fs::remove_all(extracted);
    // The development package is unpacked into a fresh folder, so its hvxlib.pc can be read as the
    // package installs it.
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().filename().string().rfind("libhvxlib-dev_", 0) == 0) {
            ASSERT_TRUE(runToEnd({"dpkg-deb", "-x", entry.path().string(), extracted.string()},
                                 kHome / "extract.txt"));
        }
    }
    const std::string pc =
        readText(extracted / "usr" / HVX_INSTALL_LIBDIR / "pkgconfig" / "hvxlib.pc");
    // rfind at position 0 succeeds only when the file begins with prefix=/usr, so the prefix line
    // must come first and must name /usr.
    EXPECT_EQ(pc.rfind("prefix=/usr\n", 0), 0u) << pc;
}

}  // namespace
