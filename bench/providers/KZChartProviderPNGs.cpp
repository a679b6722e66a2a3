// Draws the week and year charts of each chart provider from a one-year demo profile, through
// the static chart engine, into PNGs for a person to look at:
//   kz_chart_provider_pngs OUTPUT_DIRECTORY
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "HDDemoDataGenerator.h"
#include "KZActivitySummaryChartRenderer.h"
#include "KZChartProviderTestSupport.h"
#include "KZChartRenderer.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "QSDataUnitController.h"
#include "TKColor.h"
#include "TKFont.h"
#include "TKGraphicsContext.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// The chart image fills the card's full width from y = 32 to 162 (32 + 130). That leaves the title
// above it at y = 8 and the secondary line below at y = 166; a taller chart would run into that
// text.
constexpr TKSize KZCardSize{343, 190};
constexpr TKSize KZChartSize{343, 130};

// The dashboard card: the data unit's colour, its name and scope, the chart, the secondary value.
TKImageRef card(
    const std::string& title, const TKImageRef& chart, const std::string& secondary, const TKColorRef& background)
{
    // The background goes down first because the title, chart and secondary text are painted over
    // it in order.
    return TKGraphicsImageWithSize(KZCardSize, true, 2, [&](TKGraphicsContext& context) {
        context.setFillColor(background);
        context.fillRect(TKRectMake(0, 0, KZCardSize.width, KZCardSize.height));
        TKStringDrawAtPoint(
            title, TKPointMake(12, 8), TKTextAttributes(TKFont::boldSystemFontOfSize(15), TKColor::whiteColor()));
        // With no image the card still comes out, with its title and secondary text but a blank
        // middle.
        if (chart) context.drawImage(chart, TKRectMake(0, 32, KZChartSize.width, KZChartSize.height));
        TKStringDrawAtPoint(
            secondary, TKPointMake(12, 166), TKTextAttributes(TKFont::systemFontOfSize(13), TKColor::whiteColor()));
    });
}

// Ties one provider to one time scope. The renderer's callbacks ask for points without naming a
// scope, while the provider needs one for each request, so the scope is kept here and one provider
// can serve several renderers.
class KZActivitySource final : public KZActivitySummaryChartRendererDataSource {
public:
    KZActivitySource(std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> provider, int64_t timeScope)
        : _provider(std::move(provider))
        , _timeScope(timeScope)
    {
    }
    bool activitySummaryDataSourceIsLoadingForRenderer(const KZActivitySummaryChartRenderer&) override
    {
        return _provider->activitySummariesAreLoading();
    }
    std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>> activitySummaryChartPointsForRenderer(
        const KZActivitySummaryChartRenderer&) override
    {
        // The renderer's interface returns a plain list, so an absent result becomes an empty one.
        // Whether loading is still going on is told separately, by the callback above.
        return _provider->activitySummaryChartPointsForTimeScope(_timeScope)
            .value_or(std::vector<KZActivitySummaryChartPointSetRef>());
    }
    int64_t activitySummaryTimeScopeForRenderer(const KZActivitySummaryChartRenderer&) override { return _timeScope; }

private:
    std::shared_ptr<KZPortraitActivitySummaryChartDataProvider> _provider;
    int64_t _timeScope;
};

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage; 1 means the demo data or at least one chart failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::filesystem::create_directories(output);
    int failures = 0;
    {
        BSTestHealthProfile profile;
        // The run's preferences and caches stay out of the user's home.
        BSTestScopedHome home{"zovida-chart-pngs-home"};
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = 365;
        BSErrorRef error;
        if (!HDGenerateDemoData(options, nullptr, &error)) return 1;
        // Made only after the demo data has been generated, so the providers below start from a
        // filled profile.
        auto manager = std::make_shared<KZControllerManager>();

        struct Chart {
            int64_t dataUnit;
            const char* name;
            TKColorRef colour;
        };
        // The name becomes part of the file name, so it must be unique in this table: a repeated
        // one would lead to the same two paths. Eight entries over two scopes give up to 16 files,
        // and the activity charts add two.
        const Chart charts[] = {{7, "steps", TKColor::colorWithHex(0xF0783C)},
            {6, "heart-rate", TKColor::colorWithHex(0xE0465A)}, {13, "blood-pressure", TKColor::colorWithHex(0xE0465A)},
            {58, "sleep", TKColor::colorWithHex(0x3C8CC8)}, {90, "mindful-minutes", TKColor::colorWithHex(0x50B4B4)},
            {75, "stand-hours", TKColor::colorWithHex(0x64B43C)}, {80, "menstruation", TKColor::colorWithHex(0xE05A8C)},
            {22, "weight", TKColor::colorWithHex(0x8C64C8)}};
        for (const auto& chart : charts) {
            for (const int64_t scope : {KZTimeScopeWeek, KZTimeScopeYear}) {
                auto dataUnit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(chart.dataUnit);
                auto provider = KZTestChartDataProvider(manager, dataUnit, scope);
                if (!provider) {
                    std::fprintf(stderr, "%s: no chart provider\n", chart.name);
                    // Counted once for each scope, so a data unit without a provider adds two
                    // failures, and the other charts are still drawn.
                    ++failures;
                    continue;
                }
                (void)BSRunLoop::main().runUntil(
                    [&] { return provider->hasLoadedData() && provider->chartPoints().has_value(); }, 30);
                auto renderer = KZChartRenderer::create(DQQueue::main(), provider);
                // The noon start applies to the week only; the year range is asked for without it,
                // whatever the unit's charting rules say.
                const bool noon = scope != KZTimeScopeYear && dataUnit->chartingRules()->shouldStartDayAtNoon();
                const auto period = KZDateRangeForTimeScope(*manager->dateCache(), scope, noon);
                // The visible range and insets have to be set before the render call below, which
                // draws with them.
                renderer->setMinXValue(period.minValue());
                renderer->setMaxXValue(period.maxValue());
                renderer->setChartInsets(TKEdgeInsetsMake(8, 16, 8, 16));
                TKImageRef image;
                // The wait ends on this flag rather than on the image, because the callback may
                // deliver a null image.
                bool done = false;
                renderer->renderChartWithSize(KZChartSize, TKEdgeInsetsMake(4, 0, 4, 0), 2, false,
                    [&](TKImageRef chartImage, TKImageRef, TKImageRef, bool) {
                        image = std::move(chartImage);
                        done = true;
                    });
                (void)BSRunLoop::main().runUntil([&] { return done; }, 30);
                const auto secondary = provider->secondaryValue();
                std::string text = secondary
                    ? secondary->attributedStringWithDataUnit(dataUnit, manager->unitController(), nullptr, nullptr)
                          .string()
                    : "";
                // The spacings and markers of the cell, as plain text.
                for (const std::string gap : {"\u200B", "\uFFFC"}) {
                    // A zero-width space turns into a plain space and an object replacement
                    // character is dropped: "72", U+200B, "BPM" becomes "72 BPM". Neither
                    // replacement contains the marker searched for, so the loop ends. The size of
                    // gap covers all bytes of the encoded marker.
                    for (size_t at = text.find(gap); at != std::string::npos; at = text.find(gap))
                        text.replace(at, gap.size(), gap == "\u200B" ? " " : "");
                }
                // Counts the first series only: two series of 52 points each are reported as 52.
                const size_t count = provider->chartPoints()->empty() ? 0 : provider->chartPoints()->front().size();
                const std::string title = dataUnit->displayName() + " · " + KZStringForTimeScope(scope).value_or("")
                    + " · " + std::to_string(count) + " points";
                const auto file
                    = output / (std::string(chart.name) + (scope == KZTimeScopeWeek ? "-week.png" : "-year.png"));
                // A failed write is counted and the run goes on, so one bad file does not cost the
                // rest.
                if (!card(title, image, text, chart.colour)->writePNGToFile(file)) ++failures;
                std::printf("%s: %zu points, %s\n", file.string().c_str(), count, text.c_str());
            }
        }
        // One provider serves both scopes, unlike the charts above, which get a provider for each
        // scope.
        auto activity = KZPortraitActivitySummaryChartDataProvider::create(manager);
        for (const int64_t scope : {KZTimeScopeWeek, KZTimeScopeYear}) {
            (void)activity->activitySummaryChartPointsForTimeScope(scope);
            // Being ready once is not taken as final. Each round waits for points with no load
            // running, then turns the loop 20 times so that late updates can arrive; if they start
            // another load, the next round waits for it.
            for (int settle = 0; settle < 3; ++settle) {
                (void)BSRunLoop::main().runUntil(
                    [&] {
                        return activity->activitySummaryChartPointsForTimeScope(scope).has_value()
                            && !activity->activitySummariesAreLoading();
                    },
                    30);
                for (int i = 0; i < 20; ++i) BSRunLoop::main().runOnce(0.01);
            }
            // A new source for each scope, sharing the provider; its scope must match the period
            // set on the renderer below.
            auto source = std::make_shared<KZActivitySource>(activity, scope);
            auto renderer = KZActivitySummaryChartRenderer::create(DQQueue::main(), source);
            const auto period = KZDateRangeForTimeScope(*manager->dateCache(), scope, false);
            renderer->setMinXValue(period.minValue());
            renderer->setMaxXValue(period.maxValue());
            renderer->setChartInsets(TKEdgeInsetsMake(0, 16, 0, 16));
            TKImageRef image;
            bool done = false;
            renderer->renderChartWithSize(KZChartSize, 6, 2, 2, [&](TKImageRef drawn, bool) {
                image = std::move(drawn);
                done = true;
            });
            (void)BSRunLoop::main().runUntil([&] { return done; }, 30);
            // Read again after drawing, for the count in the title and the printed line; an absent
            // result reads as 0 bars.
            const auto sets = activity->activitySummaryChartPointsForTimeScope(scope).value_or(
                std::vector<KZActivitySummaryChartPointSetRef>());
            const std::string title = "Activity · " + KZStringForTimeScope(scope).value_or("") + " · "
                + std::to_string(sets.size()) + " bars";
            const auto file = output / (scope == KZTimeScopeWeek ? "activity-week.png" : "activity-year.png");
            if (!card(title, image, "", TKColor::colorWithHex(0x202020))->writePNGToFile(file)) ++failures;
            std::printf("%s: %zu bars\n", file.string().c_str(), sets.size());
        }
        // The shared unit controller outlives this block, so its cache is cleared here, before the
        // manager and the profile are destroyed at the closing brace.
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        // Gives work still queued on the main loop a chance to run while the manager, the provider
        // and the profile exist.
        for (int i = 0; i < 50; ++i) BSRunLoop::main().runOnce(0.01);
    }
    // The count is reduced to 0 or 1, as an exit status keeps only its low bits on POSIX systems
    // and 256 would read as success.
    return failures == 0 ? 0 : 1;
}
