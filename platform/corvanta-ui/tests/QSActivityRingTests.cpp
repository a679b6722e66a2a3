#include "BSClock.h"
#include "BSTestSupport.h"
#include "QSActivityRingView.h"
#include "QSCorvantaUIFrameworkBundle.h"
#include "QSMetricColors.h"
#include "QSRingGroupController.h"
#include "QSRingsView.h"
#include "TKImage.h"
#include "TKView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// One ring of 100 points across, 12 wide, from red at its start to blue at its end, alone in a
// transparent 120-point square at one pixel per point: its centre line has radius 44.
constexpr double QSTestRadius = 44;

TKImageRef QSRenderSingleRing(double percentage)
{
    auto group = std::make_shared<QSRingGroupController>(1);
    group->setRingDiameter(100);
    group->setRingThickness(12);
    group->setBottomColor(TKColor::colorWithRGBA(1, 0, 0, 1), 0);
    group->setTopColor(TKColor::colorWithRGBA(0, 0, 1, 1), 0);
    group->setPercentage(percentage, 0, false);
    auto view = std::make_shared<QSRingsView>(std::vector<QSRingGroupControllerRef>{group}, 1);
    view->setFrame({{0, 0}, {120, 120}});
    auto image = view->snapshotImage(1);
    // Set QS_RING_PNG_DIR to look at the rings the tests draw.
    if (const char* directory = std::getenv("QS_RING_PNG_DIR")) {
        image->writePNGToFile(std::string(directory) + "/ring-"
            + std::to_string(static_cast<int>(std::lround(percentage * 100))) + ".png");
    }
    return image;
}

// The pixel on the ring's centre line `degrees` clockwise from the top.
TKPixel QSRingPixel(const TKImageRef& image, double degrees)
{
    const double angle = degrees * M_PI / 180;
    return image->pixelAt(static_cast<int>(std::floor(60 + QSTestRadius * std::sin(angle))),
        static_cast<int>(std::floor(60 - QSTestRadius * std::cos(angle))));
}

enum QSRingPart { QSTrack, QSProgress, QSShadowed };

// The track is the start colour at a quarter alpha; progress is opaque, and where the end's
// shadow falls its colour is darker than the gradient alone would give.
QSRingPart QSClassify(const TKPixel& pixel)
{
    if (pixel.alpha < 100) {
        return QSTrack;
    }
    return pixel.red + pixel.blue < 200 ? QSShadowed : QSProgress;
}

} // namespace

TEST(QSRingsView, RingEndsAtZeroHalfFullAndOneAndAHalfTurns)
{
    struct Probe {
        double degrees;
        QSRingPart part;
    };
    const struct {
        double percentage;
        std::vector<Probe> probes;
    } cases[] = {
        // A dot at the start, the track all round.
        {0, {{0, QSProgress}, {30, QSTrack}, {90, QSTrack}, {180, QSTrack}, {330, QSTrack}}},
        // Half a turn with a round end just past the bottom, then the track.
        {0.5, {{0, QSProgress}, {90, QSProgress}, {178, QSProgress}, {200, QSTrack}, {270, QSTrack}, {340, QSTrack}}},
        // Closed: the end lies on the start and shades the ring just ahead of it.
        {1, {{90, QSProgress}, {180, QSProgress}, {270, QSProgress}, {350, QSProgress}, {12, QSShadowed}}},
        // One and a half turns: the second half turn lies over the first, the end at the bottom
        // shades the first turn just ahead of it.
        {1.5, {{0, QSProgress}, {90, QSProgress}, {178, QSProgress}, {192, QSShadowed}, {270, QSProgress}}},
    };
    for (const auto& c : cases) {
        const auto image = QSRenderSingleRing(c.percentage);
        for (const auto& probe : c.probes) {
            const TKPixel pixel = QSRingPixel(image, probe.degrees);
            EXPECT_EQ(QSClassify(pixel), probe.part)
                << c.percentage * 100 << " % at " << probe.degrees << " degrees: rgba " << int(pixel.red) << " "
                << int(pixel.green) << " " << int(pixel.blue) << " " << int(pixel.alpha);
        }
    }
}

TEST(QSRingsView, GradientRunsFromStartToEndAlongTheWholeLength)
{
    // Half a turn: red at the start, blue at the end. One and a half turns: what shows at a
    // quarter is the second turn, so nearly the end colour.
    const auto half = QSRenderSingleRing(0.5);
    EXPECT_GT(QSRingPixel(half, 5).red, 200);
    EXPECT_GT(QSRingPixel(half, 170).blue, 200);
    const auto more = QSRenderSingleRing(1.5);
    const TKPixel quarter = QSRingPixel(more, 90);
    EXPECT_GT(quarter.blue, quarter.red);
    const TKPixel threeQuarters = QSRingPixel(more, 270); // first turn, half way along
    EXPECT_NEAR(threeQuarters.red, threeQuarters.blue, 40);
}

TEST(QSRingsView, NoRingDrawsTheTrackOnly)
{
    const auto image = QSRenderSingleRing(QSRingPercentageValueNoRing);
    for (double degrees : {0.0, 90.0, 180.0, 270.0}) {
        const TKPixel pixel = QSRingPixel(image, degrees);
        EXPECT_EQ(QSClassify(pixel), QSTrack) << degrees;
        EXPECT_GT(pixel.alpha, 0) << degrees;
    }
}

TEST(QSRingGroupController, AnimatedChangeMovesOnTheClockFromWhatIsShown)
{
    TKView::setAnimationsEnabled(true);
    BSClock::setControlled(800000000);
    QSRingGroupController group(2);
    group.setPercentage(0.2, 0, false);
    group.setPercentage(1.0, 0, true);
    const double start = BSClock::monotonic();
    EXPECT_DOUBLE_EQ(group.percentageOfRingAtIndex(0), 1.0);
    EXPECT_DOUBLE_EQ(group._presentationPercentageOfRingAtIndex(0, start), 0.2);
    const double halfway = group._presentationPercentageOfRingAtIndex(0, start + group.animationDuration() / 2);
    EXPECT_GT(halfway, 0.6); // eased out: past the middle at half time
    EXPECT_LT(halfway, 1.0);
    EXPECT_TRUE(group._isAnimatingAtTime(start));
    EXPECT_DOUBLE_EQ(group._presentationPercentageOfRingAtIndex(0, start + group.animationDuration()), 1.0);
    EXPECT_FALSE(group._isAnimatingAtTime(start + group.animationDuration()));

    // A change half way starts where the ring is, not where it was going.
    BSClock::advance(group.animationDuration() / 2);
    group.setPercentage(0.0, 0, true);
    EXPECT_NEAR(group._presentationPercentageOfRingAtIndex(0, BSClock::monotonic()), halfway, 1e-9);

    // From no ring an animation starts at 0; to no ring it does not animate.
    group.setPercentage(0.5, 1, true);
    EXPECT_DOUBLE_EQ(group._presentationPercentageOfRingAtIndex(1, BSClock::monotonic()), 0.0);
    group.setPercentage(QSRingPercentageValueNoRing, 1, true);
    EXPECT_DOUBLE_EQ(group._presentationPercentageOfRingAtIndex(1, BSClock::monotonic()), QSRingPercentageValueNoRing);

    // Other ring indexes are ignored.
    group.setPercentage(0.5, 7, false);
    EXPECT_DOUBLE_EQ(group.percentageOfRingAtIndex(7), QSRingPercentageValueNoRing);
    EXPECT_EQ(group.topColorOfRingAtIndex(7), nullptr);
    BSClock::useSystemClock();
}

TEST(QSActivityRingView, ShowsTheSummaryInThreeRingsAndTracksWithoutOne)
{
    TKView::setAnimationsEnabled(true);
    auto view = std::make_shared<QSActivityRingView>(TKRect{{0, 0}, {132, 132}});
    view->_setRingInsetPercentage(0);
    view->layoutIfNeeded();
    const auto& group = *view->_ringGroup();
    EXPECT_DOUBLE_EQ(group.ringDiameter(), 132);
    for (size_t ring = 0; ring < 3; ++ring) {
        EXPECT_EQ(group.percentageOfRingAtIndex(ring), QSRingPercentageValueNoRing);
    }
    EXPECT_EQ(group.topColorOfRingAtIndex(0), QSMetricColors::energyColors()->gradientLightColor());
    EXPECT_EQ(group.bottomColorOfRingAtIndex(1), QSMetricColors::briskColors()->gradientDarkColor());
    EXPECT_EQ(group.topColorOfRingAtIndex(2), QSMetricColors::sedentaryColors()->gradientLightColor());

    QSActivitySummary summary;
    summary._setValues(450, 15, 12);
    summary._setGoals(300, 30, 12);
    view->setActivitySummary(summary, false);
    EXPECT_DOUBLE_EQ(group.percentageOfRingAtIndex(0), 1.5);
    EXPECT_DOUBLE_EQ(group.percentageOfRingAtIndex(1), 0.5);
    EXPECT_DOUBLE_EQ(group.percentageOfRingAtIndex(2), 1.0);
    ASSERT_TRUE(view->activitySummary());
    EXPECT_TRUE(view->isOpaque());
    const auto image = view->snapshotImage(2);
    if (const char* directory = std::getenv("QS_RING_PNG_DIR")) {
        image->writePNGToFile(std::string(directory) + "/activity-rings.png");
    }
    // The black background, and the move ring's colour at its outer ring's right side.
    EXPECT_EQ(image->pixelAt(4, 4), (TKPixel{0, 0, 0, 255}));
    const TKPixel move = image->pixelAt(2 * (132 - 7), 2 * 66);
    EXPECT_GT(move.red, 150);
    EXPECT_LT(move.green, 100);

    view->setActivitySummary(std::nullopt, false);
    EXPECT_EQ(group.percentageOfRingAtIndex(1), QSRingPercentageValueNoRing);
    view->_setActivityRingViewBackgroundTransparent(true);
    view->_setActivityRingViewBackgroundColor(TKColor::clearColor());
    EXPECT_FALSE(view->isOpaque());
}

TEST(QSCorvantaUIFrameworkBundle, HasTheThreeRingGlyphs)
{
    for (const char* name : {"arrow_move", "arrow_exercise", "arrow_stand"}) {
        const auto image = QSCorvantaUIImageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
        // Drawn as template images: what counts is the alpha, and the middle is covered.
        EXPECT_GT(image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2).alpha, 128) << name;
    }
    EXPECT_FALSE(QSCorvantaUIImageNamed("arrow_missing"));
    EXPECT_FALSE(QSCorvantaUIImageNamed("../resources/images/arrow_move"));
}
