#include "TKTableView.h"

#include "TKWindow.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

class Rows : public TKTableViewDataSource {
public:
    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return 10000; }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView& table, const TKIndexPath& p) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TKTableViewCell>(TKTableViewCellStyleValue1, "row");
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        cell->detailTextLabel()->setText(std::to_string(p.row * 7 % 1000) + " kg");
        cell->setAccessoryType(TKTableViewCellAccessoryDisclosureIndicator);
        return cell;
    }
};

// One scroll step of a whole screen in a table of 10,000 rows: every visible cell is
// replaced by a reused one and laid out.
void BM_TableViewScrollOneScreen(benchmark::State& state)
{
    auto window = std::make_shared<TKWindow>(TKRectMake(0, 0, 375, 667));
    auto table = TKView::make<TKTableView>(TKRectMake(0, 0, 375, 667));
    auto rows = std::make_shared<Rows>();
    table->setRowHeight(44);
    table->setDataSource(rows);
    window->addSubview(table);
    table->reloadData();
    table->layoutIfNeeded();
    TKFloat screen = table->bounds().size.height;
    TKFloat end = table->contentSize().height - screen;
    for (auto _ : state) {
        TKFloat y = table->contentOffset().y + screen;
        if (y > end) y = 0;
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}
BENCHMARK(BM_TableViewScrollOneScreen)->Unit(benchmark::kMicrosecond);

} // namespace
