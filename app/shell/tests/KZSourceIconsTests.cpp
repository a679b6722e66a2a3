#include "KZSourceIcons.h"

#include "KZShellPlatform.h"
#include "KZShellTestSupport.h"
#include "TKImage.h"

namespace {

QSSource device(bool preferred, const std::string& productType, bool watch)
{
    QSSource source("Device", "com.vornik.device");
    source._setIsApplication(false);
    source._setIsPreferredSource(preferred);
    source._setProductType(productType);
    source._setIsVornikWatch(watch);
    return source;
}

TEST(KZSourceIcons, DevicesAppsAndPlaceholders)
{
    EXPECT_EQ(KZImageForSource(std::nullopt), nullptr);
    // Another device gets the sharing symbol whatever it is.
    EXPECT_EQ(KZImageForSource(device(false, "Watch1,1", true)), KZBluetoothSharingImage());
    // This device: its table entry, else watch or phone.
    EXPECT_EQ(KZImageForSource(device(true, "Unknown9,9", true)), KZImageForSource(device(true, "Watch1,1", true)));
    EXPECT_EQ(KZImageForSource(device(true, "Unknown9,9", false)), KZImageForSource(device(true, "Phone8,1", false)));
    EXPECT_NE(KZImageForSource(device(true, "Unknown9,9", false)), KZImageForSource(device(true, "Unknown9,9", true)));
    EXPECT_TRUE(KZImageForSource(device(true, "Phone8,4", false)));
    // The same app twice: one icon, from the cache the second time.
    QSSource app("App", "com.example.app");
    auto first = KZImageForSource(app);
    EXPECT_TRUE(first);
    EXPECT_EQ(KZImageForSource(app), first);
    // An identifier that is no folder name is not looked up.
    EXPECT_TRUE(KZImageForSource(QSSource("Bad", "../../etc")));

    auto placeholder = KZTintedImageNamed(std::nullopt);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->size().width, 29);
    EXPECT_EQ(KZTintedImageNamed(std::string("no_such_image")), placeholder);
}

TEST(KZSourceIcons, PlaceholderShowsACrossOnInternalInstalls)
{
    for (bool internal : {false, true}) {
        KZShellPlatform::_setIsVornikInternalInstall(internal);
        auto image = KZPlaceholderImageWithSize(40, 40);
        ASSERT_TRUE(image);
        auto centre = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
        auto edge = image->pixelAt(image->pixelWidth() / 2, 1);
        if (internal) {
            EXPECT_GT(centre.red, 200); // on the red cross
            EXPECT_NEAR(edge.green, 204, 3);
        } else {
            EXPECT_LT(centre.red, 80); // the blue dot
            EXPECT_EQ(edge.green, 255);
        }
    }
    KZShellPlatform::_setIsVornikInternalInstall(std::nullopt);
}

} // namespace
