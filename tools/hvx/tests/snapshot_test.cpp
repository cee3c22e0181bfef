// "hvx snapshot" from a virtual colour USB camera: the PNG it writes decodes
// back to the frame it decoded.

#include "snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "build_paths.h"
#include "camera_session.h"
#include "png_reader.h"

namespace {

TEST(Snapshot, PngDecodesBackToTheFrame) {
    setenv("KOVAX_USB_BACKEND", "virtual", 1);
    setenv("KOVAX_VIRTUAL_COLOUR", "1", 1);
    hvx::CameraTarget usbCamera;
    usbCamera.kind = hvx::CameraTarget::Kind::Usb;
    usbCamera.usbNumber = 0;
    hvx::CameraSession session(usbCamera);

    const std::filesystem::path path =
        std::filesystem::path(build_paths::kTestHome) / "snapshot.png";
    std::filesystem::remove(path);
    const hvx::DecodedImage image = hvx::writeSnapshot(session.handle(), path);
    ASSERT_EQ(image.channels, 3);

    const auto decoded = hvx::testing::decodePngFile(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, image.width);
    EXPECT_EQ(decoded->height, image.height);
    EXPECT_EQ(decoded->channels, 3);
    EXPECT_TRUE(decoded->pixels == image.pixels);
    // Compressed: well below the raw pixels.
    EXPECT_LT(std::filesystem::file_size(path), image.pixels.size() / 2);
}

}  // namespace
