// One frame of the week calendar (1280 x 800, the scale at 06:45) with 500
// entries in the week, painted into an image the way the calendar's canvas
// paints itself, against the bare paint of the same background, hour lines
// and 500 plain rectangles. Two calendar frames: a repaint of the unchanged
// calendar, and the first frame after the entries changed (laid out and
// painted afresh); a drag frame and the layout alone are measured beside them.
#include "screens/timesheet/calendar/week_calendar.h"
#include "theme/theme.h"
#include "utils/user_time.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace corvane;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kScroll = 324;
constexpr int kEntries = 500;

const WallClock kMonday = WallClock::fromFields(2026, 12, 14);

CalendarScene weekScene()
{
    CalendarScene scene;
    for (int d = 0; d < 7; ++d)
        scene.days.push_back(kMonday.addDays(d));
    std::mt19937 random(7);
    const char *colours[] = {"#2563EB", "#16A34A", "#DB2777", "#CA8A04", "#7C3AED"};
    const char *titles[] = {"Design review", "Client call about the spring launch", "Bug triage", "Writing", "Ops"};
    for (int i = 0; i < kEntries; ++i) {
        TimeEntry e;
        e.id = i + 1;
        e.projectId = 1 + i % 5;
        e.project.edit().id = e.projectId;
        e.project.edit().name = QStringLiteral("Project %1").arg(e.projectId);
        e.project.edit().color = QString::fromLatin1(colours[i % 5]);
        e.description = QString::fromLatin1(titles[i % 5]);
        const WallClock start = kMonday.addDays(i % 7).addMinutes(7 * 60 + int(random() % (12 * 60)));
        e.startedAt = fromUserTime(start);
        e.endedAt = e.startedAt.addSecs(60 * (10 + int(random() % 80)));
        scene.entries.push_back(e);
    }
    scene.now = fromUserTime(kMonday.addDays(2).addMinutes(15 * 60));
    scene.settings = defaultDesktopSettings;
    scene.width = kWidth;
    return scene;
}

// The canvas's paint event: the frame paints the exposed part (the picture
// covers the canvas, so nothing is filled first).
void paintFrame(QImage &image, CalendarFrame &frame)
{
    QPainter p(&image);
    p.translate(0, -kScroll);
    frame.paint(p, QRectF(0, kScroll, kWidth, kHeight));
    p.end();
    benchmark::DoNotOptimize(image.constBits());
}

void BM_CalendarRepaint(benchmark::State &state)
{
    CalendarFrame frame;
    frame.setScene(weekScene());
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    paintFrame(image, frame);
    for (auto _ : state)
        paintFrame(image, frame);
}
BENCHMARK(BM_CalendarRepaint)->Unit(benchmark::kMillisecond);

// What the calendar does when the scope's entries change: a new scene (the
// entries copied as from the scope), laid out and painted.
void BM_CalendarFirstFrame(benchmark::State &state)
{
    const CalendarScene scene = weekScene();
    CalendarFrame frame;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.setScene(scene);
        paintFrame(image, frame);
    }
}
BENCHMARK(BM_CalendarFirstFrame)->Unit(benchmark::kMillisecond);

// A block being moved: each frame the pointer has gone on.
void BM_CalendarDragFrame(benchmark::State &state)
{
    const CalendarScene scene = weekScene();
    CalendarFrame frame;
    frame.setScene(scene);
    CalendarMoving moving;
    moving.entry = scene.entries[42];
    moving.origin = moving.current = QPointF(600, 400);
    moving.dragged = true;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        moving.current = moving.origin + QPointF(0, ++step % 100);
        frame.setDrag(moving);
        paintFrame(image, frame);
    }
}
BENCHMARK(BM_CalendarDragFrame)->Unit(benchmark::kMillisecond);

// The layout part of a frame alone: which blocks go where.
void BM_CalendarLayout(benchmark::State &state)
{
    const CalendarScene scene = weekScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(layoutCalendarBlocks(scene));
}
BENCHMARK(BM_CalendarLayout)->Unit(benchmark::kMillisecond);

void BM_BarePaint(benchmark::State &state)
{
    std::mt19937 random(7);
    std::vector<QRectF> rects;
    const double column = (kWidth - kHourAxisWidth) / 7.0;
    for (int i = 0; i < kEntries; ++i) {
        const double top = (7 * 60 + int(random() % (12 * 60))) / 60.0 * kHourHeight;
        const double height = (10 + int(random() % 80)) / 60.0 * kHourHeight;
        rects.emplace_back(kHourAxisWidth + (i % 7) * column + 2, top, column / 2, height);
    }
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        p.translate(0, -kScroll);
        for (int d = 0; d < 7; ++d) {
            const double x = kHourAxisWidth + d * column;
            p.fillRect(QRectF(x, 0, column, 9 * kHourHeight), QColor(0xF1, 0xF5, 0xF9));
            p.setPen(QColor(0xE2, 0xE8, 0xF0));
            for (int h = 0; h <= 24; ++h)
                p.drawLine(QLineF(x, h * kHourHeight + 0.5, x + column, h * kHourHeight + 0.5));
            p.drawLine(QLineF(x + 0.5, 0, x + 0.5, 24 * kHourHeight));
        }
        for (const QRectF &r : rects)
            p.fillRect(r, QColor(0xDB, 0xEA, 0xFE));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BarePaint)->Unit(benchmark::kMillisecond);

// Keeps every run's real time (all benchmarks here count milliseconds) for the
// summary; with only aggregates reported, their medians.
class FrameReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median over repetitions; 0 when the benchmark did not run.
    double median(const std::string &name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end())
            return 0;
        auto values = found->second;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    setAssetsDir(QStringLiteral(CORVANE_BENCH_ASSETS_DIR));
    applyAppTheme(app, buildAppTheme());
    setUserTimeZone(QStringLiteral("Europe/London"));
    benchmark::Initialize(&argc, argv);
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double repaint = reporter.median("BM_CalendarRepaint");
    const double first = reporter.median("BM_CalendarFirstFrame");
    const double bare = reporter.median("BM_BarePaint");
    if (repaint > 0 && first > 0 && bare > 0) {
        std::printf("repaint %.3f ms, first frame after new entries %.3f ms, bare paint %.3f ms\n", repaint, first,
                    bare);
        std::printf("repaint / bare %.2f, first frame / bare %.2f (target at most 3: %s); frames under 16 ms: %s\n",
                    repaint / bare, first / bare, std::max(repaint, first) <= 3 * bare ? "met" : "NOT met",
                    std::max(repaint, first) < 16 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
