// Rendering speed of the toolkit: a screen of 50 labels at scale 2 should render in under 5 ms.
#include "TKGraphicsContext.h"
#include "TKLabel.h"
#include "TKScreen.h"
#include "TKWindow.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::shared_ptr<TKView> screenOfLabels(int count)
{
    auto root = std::make_shared<TKView>(TKRectMake(0, 0, 375, 667));
    root->setBackgroundColor(TKColor::whiteColor());
    for (int i = 0; i < count; ++i) {
        auto label = std::make_shared<TKLabel>(TKRectMake(16 + (i % 2) * 180, 20 + (i / 2) * 25, 170, 22));
        label->setText("Heart rate " + std::to_string(60 + i) + " bpm");
        label->setFont(TKFont::systemFontOfSize(i % 3 == 0 ? 17 : 13));
        label->setTextColor(i % 2 ? TKColor::darkGrayColor() : TKColor::blackColor());
        root->addSubview(label);
    }
    root->layoutIfNeeded();
    return root;
}

void BM_RenderFiftyLabelsAtScale2(benchmark::State& state)
{
    auto root = screenOfLabels(50);
    for (auto _ : state) {
        TKGraphicsContext context({375, 667}, true, 2.0);
        root->renderInContext(context);
        benchmark::DoNotOptimize(context.makeImage());
    }
}
BENCHMARK(BM_RenderFiftyLabelsAtScale2)->Unit(benchmark::kMillisecond);

void BM_MeasureLabel(benchmark::State& state)
{
    auto label = std::make_shared<TKLabel>();
    label->setText("A title that wraps over two lines at this width");
    label->setNumberOfLines(2);
    for (auto _ : state) benchmark::DoNotOptimize(label->sizeThatFits({150, TKFloatMax}));
}
BENCHMARK(BM_MeasureLabel)->Unit(benchmark::kMicrosecond);

void BM_FillGradientAtScale2(benchmark::State& state)
{
    TKGradient gradient(std::vector<TKColorRef>{TKColor::systemRedColor(), TKColor::systemBlueColor()});
    for (auto _ : state) {
        auto image = TKGraphicsImageWithSize({343, 150}, false, 2.0, [&](TKGraphicsContext& ctx) {
            ctx.drawLinearGradient(gradient, {0, 0}, {0, 150});
        });
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FillGradientAtScale2)->Unit(benchmark::kMillisecond);

} // namespace

namespace {
void BM_EmptyScreenAtScale2(benchmark::State& state)
{
    auto root = screenOfLabels(0);
    for (auto _ : state) {
        TKGraphicsContext context({375, 667}, true, 2.0);
        root->renderInContext(context);
        benchmark::DoNotOptimize(context.makeImage());
    }
}
BENCHMARK(BM_EmptyScreenAtScale2)->Unit(benchmark::kMillisecond);
} // namespace

namespace {
void BM_ContextOnly(benchmark::State& state)
{
    for (auto _ : state) {
        TKGraphicsContext context({375, 667}, state.range(0) != 0, 2.0);
        if (state.range(1)) benchmark::DoNotOptimize(context.makeImage());
    }
}
BENCHMARK(BM_ContextOnly)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);
} // namespace
