#include "screens/timesheet/calendar/week_calendar.h"

#include "api/api_exception.h"
#include "screens/entry/overlap_prompt.h"
#include "state/workspace_scope.h"
#include "theme/theme.h"
#include "utils/async.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/common.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

namespace {

constexpr double kDayHeight = 24 * kHourHeight;
// The least height of a block, and the minutes it stands for in the layout.
constexpr double kShortestBlock = 16;
const int kShortestBlockMinutes = int(std::ceil(kShortestBlock / kHourHeight * 60));
constexpr int kResizeZone = 8;
constexpr std::chrono::seconds kRedrawEvery{30};
// Wider than any canvas: a line that is never cut.
constexpr double kUncut = 100000;

double yOf(double minute)
{
    return minute / 60 * kHourHeight;
}

double minuteAt(double y)
{
    return std::clamp(y / kHourHeight * 60, 0.0, 1440.0);
}

QColor blendTowardsWhite(QColor c, double share)
{
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * share, c.greenF() + (1 - c.greenF()) * share,
                            c.blueF() + (1 - c.blueF()) * share);
}

QString blockTitle(const TimeEntry &e)
{
    if (e.task)
        return e.task->name;
    if (e.description && !e.description->trimmed().isEmpty())
        return *e.description;
    return e.project.name;
}

std::int64_t daySeconds(const std::vector<TimeEntry> &entries, WallClock day, Instant now)
{
    std::int64_t s = 0;
    for (const TimeEntry &e : entries) {
        if (isSameDay(entryStart(e), day))
            s += elapsedSeconds(e, now);
    }
    return s;
}

// User time of the instants in a span, read from the zone's offset changes
// within it: a week's entries then cost a lookup each, not a zone query.
class UserTimeSpan {
public:
    UserTimeSpan(std::int64_t fromMs, std::int64_t toMs) : m_from(fromMs), m_to(toMs)
    {
        const QTimeZone zone = userTimeZone();
        const auto at = [](std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
        m_base = std::int64_t(zone.offsetFromUtc(at(fromMs))) * 1000;
        for (const QTimeZone::OffsetData &change : zone.transitions(at(fromMs), at(toMs)))
            m_changes.emplace_back(change.atUtc.toMSecsSinceEpoch(), std::int64_t(change.offsetFromUtc) * 1000);
    }

    WallClock operator()(Instant t) const
    {
        if (t.ms < m_from || t.ms > m_to)
            return toUserTime(t);
        const auto after = std::upper_bound(m_changes.begin(), m_changes.end(), t.ms,
                                            [](std::int64_t ms, const auto &change) { return ms < change.first; });
        return WallClock::fromFieldMs(t.ms + (after == m_changes.begin() ? m_base : std::prev(after)->second));
    }

private:
    std::int64_t m_from;
    std::int64_t m_to;
    std::int64_t m_base = 0;
    // When the offset changes and to what, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_changes;
};

// The entries that touch a shown day: their user times, converted once, and
// their places in the scene's list.
struct DayEntries {
    std::vector<EntryTimes> times;
    std::vector<std::size_t> indices;
};

// The day rules then read a day's few entries instead of the whole week's.
std::vector<DayEntries> entriesByDay(const CalendarScene &scene)
{
    std::vector<std::pair<WallClock, WallClock>> bounds;
    for (const WallClock &d : scene.days) {
        const WallClock day = d.startOfDay();
        bounds.emplace_back(day, addDays(day, 1));
    }
    std::vector<DayEntries> byDay(scene.days.size());
    if (scene.entries.empty())
        return byDay;
    std::int64_t first = scene.now.ms;
    std::int64_t last = scene.now.ms;
    for (const TimeEntry &e : scene.entries) {
        first = std::min(first, e.startedAt.ms);
        last = std::max(last, e.endedAt.value_or(e.startedAt).ms);
    }
    const UserTimeSpan userTime(first, last);
    for (std::size_t at = 0; at < scene.entries.size(); ++at) {
        const TimeEntry &e = scene.entries[at];
        const WallClock start = userTime(e.startedAt);
        const WallClock end = userTime(e.endedAt.value_or(scene.now));
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            if (start < bounds[i].second && end >= bounds[i].first) {
                byDay[i].times.push_back({start, end});
                byDay[i].indices.push_back(at);
            }
        }
    }
    return byDay;
}

// How blocks are written: fonts, their metrics and inks, made once a picture.
struct BlockLook {
    QFont titleFont = appFont(12, QFont::DemiBold);
    QFont metaFont = appFont(11);
    QFontMetricsF titleMetrics{titleFont};
    QFontMetricsF metaMetrics{metaFont};
    QColor ink = colour(colours::ink);
    QColor secondary = colour(colours::secondaryText);
};

// A block's inks: the project's colour for the stripe, the tint for the body.
struct BlockInks {
    QColor base;
    QColor tint;
};

// The inks of each project colour in a picture, worked out once each.
class InkCache {
public:
    const BlockInks &inks(const QString &hex)
    {
        for (const auto &[key, inks] : m_known) {
            if (key == hex)
                return inks;
        }
        const QColor base = colorFromHex(hex);
        return m_known.emplace_back(hex, BlockInks{base, blendTowardsWhite(base, 0.78)}).second;
    }

private:
    std::vector<std::pair<QString, BlockInks>> m_known;
};

} // namespace

QRect devicePixelRect(const QRectF &units, qreal ratio)
{
    const double x = units.x() * ratio;
    const double y = units.y() * ratio;
    return QRect(QPoint(qRound(x), qRound(y)),
                 QPoint(qRound(x + units.width() * ratio) - 1, qRound(y + units.height() * ratio) - 1));
}

namespace {

// Plain fills of device-pixel rectangles in the kept picture. Opaque inks are
// written into the image's rows directly: the pixels a painter's fill of the
// same rectangle gives, without a painter call's cost, which dominates the
// small fills a block is made of. Other inks are blended by the painter.
class DevicePixels {
public:
    DevicePixels(QPainter &p, QImage &image, qreal ratio)
        : m_painter(p), m_ratio(ratio), m_bits(reinterpret_cast<QRgb *>(image.bits())),
          m_stride(image.bytesPerLine() / qsizetype(sizeof(QRgb))), m_width(image.width()), m_height(image.height())
    {
    }

    qreal ratio() const { return m_ratio; }

    // Columns [left, right) of rows [top, bottom).
    void fill(int left, int top, int right, int bottom, const QColor &ink)
    {
        if (ink.alpha() != 255) {
            if (right > left && bottom > top)
                m_painter.fillRect(QRectF(left / m_ratio, top / m_ratio, (right - left) / m_ratio,
                                          (bottom - top) / m_ratio),
                                   ink);
            return;
        }
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, m_width);
        bottom = std::min(bottom, m_height);
        if (right <= left)
            return;
        const QRgb rgb = ink.rgba();
        for (int row = top; row < bottom; ++row)
            std::fill_n(m_bits + row * m_stride + left, right - left, rgb);
    }

    QRect rect(const QRectF &r) const { return devicePixelRect(r, m_ratio); }

    void fill(const QRectF &r, const QColor &ink)
    {
        const QRect d = rect(r);
        fill(d.left(), d.top(), d.right() + 1, d.bottom() + 1, ink);
    }

    // Rows [top, bottom) made copies of `row`, which is as wide as the image.
    void copyRow(int top, int bottom, const std::vector<QRgb> &row)
    {
        for (int y = std::max(top, 0); y < std::min(bottom, m_height); ++y)
            std::copy(row.begin(), row.end(), m_bits + y * m_stride);
    }

    // The image's columns copied into the left of the picture, row by row.
    void copyColumns(const QImage &image)
    {
        const int columns = std::min(image.width(), m_width);
        for (int y = 0; y < std::min(image.height(), m_height); ++y) {
            const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            std::copy(from, from + columns, m_bits + y * m_stride);
        }
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    static int edge(double v) { return int(std::floor(v + 0.5)); }

private:
    QPainter &m_painter;
    qreal m_ratio;
    QRgb *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};

// The whole picture's ground, each pixel written once: the surface, the
// off-hours shade of the day columns and each column's left rule are laid out
// in one row for each band of rows (above, within and below the working hours,
// under the columns) and copied down it; then the hour lines across all
// columns as one-pixel fills. The pixels are those of filling the surface,
// the shade rectangles and the rules in that order (the inks are opaque).
void paintBackgrounds(DevicePixels &px, const CalendarScene &s)
{
    const QRgb surface = colour(colours::surface).rgba();
    const QRgb shade = colour(colours::pale).rgba();
    const QRgb rule = colour(colours::border).rgba();
    const double c = s.columnWidth();
    const double workStart = yOf(int(s.settings.workStart));
    const double workEnd = yOf(int(s.settings.workEnd));
    // Rows: the shade above and below the working hours, the columns' own.
    const QRect above = px.rect(QRectF(0, 0, 1, workStart));
    const QRect below = px.rect(QRectF(0, workEnd, 1, kDayHeight - workEnd));
    const QRect column = px.rect(QRectF(0, 0, 1, kDayHeight));
    const int width = px.width();
    const auto span = [&](std::vector<QRgb> &row, const QRect &r, QRgb ink) {
        const int left = std::clamp(r.left(), 0, width);
        const int right = std::clamp(r.right() + 1, left, width);
        std::fill(row.begin() + left, row.begin() + right, ink);
    };
    const auto within = [](int y, const QRect &r) { return y >= r.top() && y <= r.bottom(); };
    // The row at device row y.
    const auto rowAt = [&](int y) {
        std::vector<QRgb> row(std::size_t(width), surface);
        if (!within(y, column))
            return row;
        const bool offHours = within(y, above) || within(y, below);
        for (std::size_t i = 0; i < s.days.size(); ++i) {
            if (offHours || !s.settings.isWorkDay(s.days[i]))
                span(row, px.rect(QRectF(kHourAxisWidth + double(i) * c, 0, c, 1)), shade);
        }
        for (std::size_t i = 0; i < s.days.size(); ++i)
            span(row, px.rect(QRectF(kHourAxisWidth + double(i) * c, 0, 1, 1)), rule);
        return row;
    };
    std::vector<int> cuts{0, px.height()};
    for (const QRect &r : {above, below, column}) {
        cuts.push_back(r.top());
        cuts.push_back(r.bottom() + 1);
    }
    for (int &cut : cuts)
        cut = std::clamp(cut, 0, px.height());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        px.copyRow(cuts[i], cuts[i + 1], rowAt(cuts[i]));

    const QColor line = colour(colours::border);
    const double right = kHourAxisWidth + double(s.days.size()) * c;
    for (int h = 0; h <= 24; ++h)
        px.fill(QRectF(kHourAxisWidth, h * kHourHeight, right - kHourAxisWidth, 1), line);
}

// Fills a rounded rectangle without antialiasing as the rasterizer would
// (each pixel whose centre is inside), a few plain fills per corner row
// instead of a path.
void fillRoundedRect(DevicePixels &px, const QRectF &r, double radius, const QColor &ink)
{
    const qreal ratio = px.ratio();
    const double x0 = r.left() * ratio;
    const double x1 = r.right() * ratio;
    const double y0 = r.top() * ratio;
    const double y1 = r.bottom() * ratio;
    const double rx = std::min(radius * ratio, (x1 - x0) / 2);
    const double ry = std::min(radius * ratio, (y1 - y0) / 2);
    const auto edge = DevicePixels::edge;
    const int top = edge(y0);
    const int bottom = edge(y1);
    const auto fill = [&](int left, int right, int from, int to) {
        if (right > left && to > from)
            px.fill(left, from, right, to, ink);
    };
    const auto insetAt = [&](int row) {
        const double centre = row + 0.5;
        const double dy = centre < y0 + ry ? y0 + ry - centre : centre > y1 - ry ? centre - (y1 - ry) : 0;
        if (dy <= 0 || ry <= 0)
            return 0.0;
        const double t = std::min(dy / ry, 1.0);
        return rx - rx * std::sqrt(1 - t * t);
    };
    // Rows with the same edges are filled together.
    int runFrom = top;
    int runLeft = 0;
    int runRight = 0;
    for (int row = top; row < bottom; ++row) {
        const double inset = insetAt(row);
        const int left = edge(x0 + inset);
        const int right = edge(x1 - inset);
        if (row == top) {
            runLeft = left;
            runRight = right;
        } else if (left != runLeft || right != runRight) {
            fill(runLeft, runRight, runFrom, row);
            runFrom = row;
            runLeft = left;
            runRight = right;
        }
        // The rows between the corners share their edges: skip to the last.
        if (inset == 0 && row + 0.5 < y1 - ry)
            row = std::max(row, edge(y1 - ry) - 1);
    }
    fill(runLeft, runRight, runFrom, bottom);
}

// One block: its tint, the project's stripe, the title on one or two lines and
// the duration. Texts are cut here and drawn at a baseline, which is far
// cheaper than laying them out in a box.
// The kept picture's blocks are filled in its device pixels (`px`); dragged
// ones, on the canvas's own painter, as paths.
void paintBlock(QPainter &p, const CalendarBlock &b, const BlockLook &look, const BlockInks &inks, Instant now,
                DevicePixels *px, BlockLines &lines)
{
    const QColor &base = inks.base;
    if (b.dragged) {
        p.save();
        p.setOpacity(0.85);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(15, 23, 42, 40));
        p.drawRoundedRect(b.rect.translated(0, 3), 5, 5);
    }
    const QRectF stripe(b.rect.x(), b.rect.y() + 1, 3, b.rect.height() - 2);
    if (px) {
        fillRoundedRect(*px, b.rect, 3, inks.tint);
        px->fill(stripe, base);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(inks.tint);
        p.drawRoundedRect(b.rect, 3, 3);
        p.fillRect(stripe, base);
    }
    const double h = b.rect.height();
    const QRectF text = b.rect.adjusted(8, 3, -4, -2);
    if (text.width() > 8 && h >= 14) {
        p.setFont(look.titleFont);
        p.setPen(look.ink);
        const QString title = blockTitle(b.entry);
        const double lineHeight = look.titleMetrics.height();
        double y = text.y();
        const auto line = [&](const QString &t, const QFontMetricsF &fm) {
            p.drawStaticText(QPointF(text.x(), y), lines.line(t, fm, p.font(), text.width()));
            y += fm.height();
        };
        if (h <= 40 || lines.width(title, look.titleMetrics, look.titleFont) <= text.width()) {
            line(title, look.titleMetrics);
        } else {
            // Two lines: the words that fit, then the rest cut.
            const auto &[first, rest] = lines.split(title, look.titleMetrics, look.titleFont, text.width());
            line(first, look.titleMetrics);
            if (!rest.isEmpty() && y + lineHeight <= b.rect.bottom())
                line(rest, look.titleMetrics);
        }
        if (h > 30 && y + 12 <= b.rect.bottom()) {
            p.setFont(look.metaFont);
            p.setPen(look.secondary);
            QString meta = formatDurationHm(elapsedSeconds(b.entry, now));
            if (!b.entry.endedAt)
                meta = QStringLiteral("Running · ") + meta;
            line(meta, look.metaMetrics);
        }
    }
    if (b.dragged)
        p.restore();
}

} // namespace

QStaticText &BlockLines::line(const QString &text, const QFontMetricsF &metrics, const QFont &font, double width)
{
    if (m_lines.size() > 4096)
        m_lines.clear();
    QString key = fontKey(font) + QString::number(width, 'g', 10) + QLatin1Char('|') + text;
    auto found = m_lines.find(key);
    if (found == m_lines.end()) {
        QStaticText line(metrics.elidedText(text, Qt::ElideRight, width));
        line.setTextFormat(Qt::PlainText);
        line.prepare(QTransform(), font);
        found = m_lines.insert(std::move(key), std::move(line));
    }
    return *found;
}

double BlockLines::width(const QString &text, const QFontMetricsF &metrics, const QFont &font)
{
    if (m_widths.size() > 4096)
        m_widths.clear();
    QString key = fontKey(font) + text;
    auto found = m_widths.find(key);
    if (found == m_widths.end())
        found = m_widths.insert(std::move(key), metrics.horizontalAdvance(text));
    return *found;
}

const std::pair<QString, QString> &BlockLines::split(const QString &text, const QFontMetricsF &metrics,
                                                     const QFont &font, double width)
{
    if (m_splits.size() > 4096)
        m_splits.clear();
    QString key = fontKey(font) + QString::number(width, 'g', 10) + QLatin1Char('|') + text;
    auto found = m_splits.find(key);
    if (found == m_splits.end()) {
        const QStringList words = text.split(QLatin1Char(' '));
        QString first;
        int used = 0;
        for (; used < words.size(); ++used) {
            const QString next = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
            if (metrics.horizontalAdvance(next) > width && !first.isEmpty())
                break;
            first = next;
        }
        found = m_splits.insert(std::move(key), {first, words.mid(used).join(QLatin1Char(' '))});
    }
    return *found;
}

QString BlockLines::fontKey(const QFont &font)
{
    auto known = std::find(m_fonts.begin(), m_fonts.end(), font);
    if (known == m_fonts.end())
        known = m_fonts.insert(m_fonts.end(), font);
    return QString::number(known - m_fonts.begin()) + QLatin1Char('|');
}

EntryTimes draggedTimes(const CalendarScene &scene, const CalendarMoving &moving)
{
    const double minutes = moving.dy() / kHourHeight * 60;
    const WallClock start = entryStart(moving.entry);
    const WallClock end = entryEnd(moving.entry, scene.now);
    if (moving.resize)
        return EntryTimes{start, dragResizeEnd(end, start, minutes)};
    const int days = scene.days.size() > 1 ? int(std::lround(moving.dx() / scene.columnWidth())) : 0;
    return dragMove(days, end, start, minutes);
}

std::vector<CalendarBlock> layoutCalendarBlocks(const CalendarScene &scene)
{
    CalendarFrame frame;
    frame.setScene(scene);
    return frame.blocks();
}

// ---- Frame -------------------------------------------------------------------

void CalendarFrame::setScene(CalendarScene scene)
{
    m_scene = std::move(scene);
    m_laidOut = false;
    m_placed = false;
}

void CalendarFrame::setDrag(CalendarDrag drag)
{
    m_scene.drag = std::move(drag);
    m_placed = false;
}

const std::vector<CalendarBlock> &CalendarFrame::blocks()
{
    if (m_zone != userTimeZone().id())
        m_laidOut = false;
    if (!m_laidOut)
        layOut();
    if (!m_placed)
        placeDrag();
    if (m_dragged.empty())
        return m_still;
    if (!m_allMade) {
        m_all = m_still;
        auto dragged = m_dragged.begin();
        for (CalendarBlock &b : m_all) {
            if (dragged != m_dragged.end() && b.entry.id == dragged->entry.id && b.dayIndex == dragged->dayIndex)
                b = *dragged++;
        }
        m_allMade = true;
    }
    return m_all;
}

void CalendarFrame::layOut()
{
    m_zone = userTimeZone().id();
    m_laidOut = true;
    m_placed = false;
    m_pictureCurrent = false;
    const CalendarScene &s = m_scene;
    const auto byDay = entriesByDay(s);
    const double c = s.columnWidth();
    m_gaps.assign(s.days.size(), {});
    m_still.clear();
    std::size_t count = 0;
    for (const DayEntries &d : byDay)
        count += d.indices.size();
    m_still.reserve(count);
    for (std::size_t i = 0; i < s.days.size(); ++i) {
        const WallClock day = s.days[i];
        const DayEntries &entries = byDay[i];
        const std::vector<DaySpan> laid = layoutDaySpans(day, entries.times, kShortestBlockMinutes);
        if (s.settings.isWorkDay(day))
            m_gaps[i] = untrackedGapsInLayout(day, laid, s.now, int(s.settings.workStart), int(s.settings.workEnd));
        for (const DaySpan &l : laid) {
            const EntryTimes &times = entries.times[l.index];
            CalendarBlock &b = m_still.emplace_back();
            b.entry = s.entries[entries.indices[l.index]];
            b.dayIndex = int(i);
            b.start = l.start;
            b.end = l.end;
            b.holdsEnd = b.entry.endedAt && isSameDay(dayHoldingEnd(times.end, times.start), day);
            const double laneWidth = (c - 4) / l.laneCount;
            const double left = kHourAxisWidth + i * c + l.lane * laneWidth + 2;
            b.rect = QRectF(left, yOf(b.start), laneWidth - 2, std::max(kShortestBlock, yOf(b.end - b.start)));
        }
    }
}

void CalendarFrame::placeDrag()
{
    m_placed = true;
    m_allMade = false;
    m_dragged.clear();
    m_lifted.reset();
    const auto *moving = std::get_if<CalendarMoving>(&m_scene.drag);
    if (!moving || !moving->dragged)
        return;
    m_lifted = moving->entry.id;
    const EntryTimes moved = draggedTimes(m_scene, *moving);
    const double c = m_scene.columnWidth();
    for (const CalendarBlock &still : m_still) {
        if (still.entry.id != moving->entry.id)
            continue;
        CalendarBlock b = still;
        b.dragged = true;
        const WallClock day = m_scene.days[std::size_t(b.dayIndex)];
        int shiftDays = 0;
        if (moving->resize) {
            if (b.holdsEnd)
                b.end = std::max(b.start + 1, minutesIntoDay(moved.end, day));
        } else {
            shiftDays = m_scene.days.size() > 1 ? int(std::lround(moving->dx() / c)) : 0;
            const int start = minutesIntoDay(moved.start, addDays(day, shiftDays));
            b.end += start - b.start;
            b.start = start;
        }
        b.rect = QRectF(still.rect.x() + shiftDays * c, yOf(b.start), still.rect.width(),
                        std::max(kShortestBlock, yOf(b.end - b.start)));
        m_dragged.push_back(std::move(b));
    }
}

void CalendarFrame::paintPicture(qreal ratio)
{
    const CalendarScene &s = m_scene;
    const double c = s.columnWidth();
    const QSize size(int(std::ceil(s.width * ratio)), int(std::ceil((kDayHeight + 1) * ratio)));
    if (m_picture.size() != size)
        m_picture = QImage(size, QImage::Format_RGB32);
    m_picture.setDevicePixelRatio(ratio);
    m_pictureCurrent = true;
    m_pictureLifted = m_lifted;
    m_pictureHours24 = use24HourFormat();
    QPainter p(&m_picture);
    DevicePixels px(p, m_picture, ratio);
    paintBackgrounds(px, s);
    const QFont small = appFont(11);
    const QFontMetricsF smallMetrics(small);

    // The hour axis, from its own picture.
    paintHourAxis(ratio, QSize(px.rect(QRectF(0, 0, kHourAxisWidth, 1)).width(), size.height()), small);
    px.copyColumns(m_axis);
    p.setFont(small);

    const WallClock today = s.localNow.startOfDay();
    QColor tint = colour(colours::lightAccent);
    tint.setAlphaF(0.55);
    for (std::size_t i = 0; i < s.days.size(); ++i) {
        const WallClock day = s.days[i];
        const QRectF col(kHourAxisWidth + i * c, 0, c, kDayHeight);
        for (const MinuteRange &gap : m_gaps[i]) {
            const QRectF band(col.x() + 2, yOf(gap.start), c - 4, yOf(gap.end - gap.start));
            p.fillRect(band, tint);
            p.fillRect(QRectF(band.x(), band.y(), 3, band.height()), colour(colours::accent));
            if (band.height() >= 18) {
                // Cut at the band's edge as a text drawn in the box would be.
                const QRectF box = band.adjusted(9, 3, -4, 0);
                const QString label = QStringLiteral("Untracked ") +
                                      formatDurationHm(std::int64_t(gap.end - gap.start) * 60);
                const bool cut = m_blockLines.width(label, smallMetrics, small) > box.width() ||
                                 smallMetrics.height() > box.height();
                if (cut) {
                    p.save();
                    p.setClipRect(box);
                }
                p.setPen(colour(colours::accent));
                p.drawStaticText(box.topLeft(), m_blockLines.line(label, smallMetrics, small, kUncut));
                if (cut)
                    p.restore();
            }
        }
        if (isSameDay(day, today)) {
            const double y = yOf(s.localNow.minuteOfDay());
            p.fillRect(QRectF(col.x(), y - 1, c, 2), colour(colours::accent));
        }
    }

    const BlockLook look;
    InkCache inks;
    for (const CalendarBlock &b : m_still) {
        if (b.entry.id != m_lifted)
            paintBlock(p, b, look, inks.inks(b.entry.project.color), s.now, &px, m_blockLines);
    }
}

void CalendarFrame::paintHourAxis(qreal ratio, QSize size, const QFont &font)
{
    const bool hours24 = use24HourFormat();
    if (m_axisCurrent && m_axis.size() == size && m_axis.devicePixelRatio() == ratio && m_axisFont == font &&
        m_axisHours24 == hours24)
        return;
    m_axisCurrent = true;
    m_axisFont = font;
    m_axisHours24 = hours24;
    m_axis = QImage(size, QImage::Format_RGB32);
    m_axis.setDevicePixelRatio(ratio);
    m_axis.fill(colour(colours::surface));
    QPainter p(&m_axis);
    p.setFont(font);
    p.setPen(colour(colours::hint));
    // Each label right-aligned and centred on a box 16 high.
    for (int h = 1; h <= 23; ++h) {
        QStaticText label(formatHourLabel(h));
        label.setTextFormat(Qt::PlainText);
        label.prepare(p.transform(), font);
        const QSizeF box = label.size();
        p.drawStaticText(QPointF(kHourAxisWidth - 8 - box.width(), h * kHourHeight - 15 + (16 - box.height()) / 2),
                         label);
    }
}

void CalendarFrame::paint(QPainter &p, const QRectF &exposed)
{
    if (m_scene.width <= 0)
        return;
    blocks();
    const qreal ratio = p.device()->devicePixelRatioF();
    if (!m_pictureCurrent || m_picture.devicePixelRatio() != ratio || m_pictureLifted != m_lifted ||
        m_pictureHours24 != use24HourFormat())
        paintPicture(ratio);
    const QRectF area = exposed & QRectF(0, 0, m_scene.width, kDayHeight + 1);
    p.drawImage(area, m_picture, QRectF(area.topLeft() * ratio, area.size() * ratio));

    // The dragged blocks on top.
    if (!m_dragged.empty()) {
        const BlockLook look;
        InkCache inks;
        for (const CalendarBlock &b : m_dragged)
            paintBlock(p, b, look, inks.inks(b.entry.project.color), m_scene.now, nullptr, m_blockLines);
    }

    if (const auto *creating = std::get_if<CalendarCreating>(&m_scene.drag)) {
        const auto it = std::find(m_scene.days.begin(), m_scene.days.end(), creating->day);
        if (it != m_scene.days.end()) {
            const MinuteRange range = dragCreateRange(creating->anchor, creating->current);
            const double x = kHourAxisWidth + double(it - m_scene.days.begin()) * m_scene.columnWidth();
            const QRectF r(x + 2, yOf(range.start), m_scene.columnWidth() - 4, yOf(range.end - range.start));
            p.setPen(QPen(colour(colours::accent), 1.5));
            p.setBrush(colour(colours::lightAccent));
            p.drawRoundedRect(r, 6, 6);
            p.setFont(appFont(11.5, QFont::Medium));
            p.setPen(colour(colours::accent));
            const int endMinute = range.end % 1440;
            p.drawText(r.adjusted(8, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                       formatClockTime(range.start / 60, range.start % 60) + QStringLiteral(" – ") +
                           formatClockTime(endMinute / 60, endMinute % 60));
        }
    }
}

// ---- Canvas ------------------------------------------------------------------

class WeekCalendar::Canvas : public QWidget {
public:
    explicit Canvas(WeekCalendar &calendar) : m_calendar(calendar)
    {
        setObjectName(QStringLiteral("calendarCanvas"));
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
        setFixedHeight(int(kDayHeight) + 1);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        m_calendar.m_frame.paint(p, event->rect());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Not while the calendar is still being built around the canvas.
        if (m_calendar.m_canvas == this)
            m_calendar.m_frame.setScene(m_calendar.scene());
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
            event->type() == QEvent::PaletteChange)
            m_calendar.m_frame.dropPicture();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_calendar.press(event->position(), event->scenePosition());
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_calendar.moveTo(event->position(), event->scenePosition()); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_calendar.release(event->position(), event->scenePosition());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && !std::holds_alternative<std::monostate>(m_calendar.m_drag)) {
            m_calendar.cancelDrag();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    WeekCalendar &m_calendar;
};

// ---- Calendar ----------------------------------------------------------------

WeekCalendar::WeekCalendar(WorkspaceScope &scope, Clock clock, TimesheetRoads roads, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_clock(std::move(clock)), m_roads(std::move(roads))
{
    setObjectName(QStringLiteral("weekCalendar"));
    m_settings = defaultDesktopSettings;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("calendarHeader"));
    m_headerLayout = new QHBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 6, 0, 6);
    m_headerLayout->setSpacing(0);
    layout->addWidget(m_header);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("calendarScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new Canvas(*this);
    m_scroll->setWidget(m_canvas);
    layout->addWidget(m_scroll, 1);
    connect(&scope, &WorkspaceScope::changed, this, [this] { refresh(); });
    m_tick.setInterval(kRedrawEvery);
    connect(&m_tick, &QTimer::timeout, this, [this] { refresh(); });
    m_tick.start();
}

WeekCalendar::~WeekCalendar() = default;

QWidget *WeekCalendar::canvas() const
{
    return m_canvas;
}

void WeekCalendar::setWeek(WallClock weekStart, WallClock day)
{
    m_weekStart = weekStart;
    m_day = day;
    refresh();
}

void WeekCalendar::setSettings(DesktopSettings settings)
{
    m_settings = std::move(settings);
    refresh();
}

CalendarScene WeekCalendar::scene() const
{
    CalendarScene s;
    if (showsWeek()) {
        const auto days = weekDays(m_weekStart);
        s.days.assign(days.begin(), days.end());
    } else {
        s.days = {m_day};
    }
    if (m_scope)
        s.entries = scopeEntries(*m_scope);
    s.now = Instant::fromMs(m_clock());
    s.localNow = localNow(m_clock);
    s.settings = m_settings;
    s.width = m_canvas->width();
    s.drag = m_drag;
    return s;
}

QPoint WeekCalendar::canvasPoint(int dayIndex, double minute, double xFraction) const
{
    const double c = scene().columnWidth();
    return QPoint(int(kHourAxisWidth + (dayIndex + xFraction) * c), int(yOf(minute)));
}

QString WeekCalendar::dayTotalText(int dayIndex) const
{
    const CalendarScene s = scene();
    return formatDurationHm(daySeconds(s.entries, s.days.at(std::size_t(dayIndex)), s.now));
}

void WeekCalendar::refresh()
{
    rebuildHeader();
    m_frame.setScene(scene());
    m_canvas->update();
}

void WeekCalendar::setDrag(CalendarDrag drag)
{
    m_drag = std::move(drag);
    m_frame.setDrag(m_drag);
    m_canvas->update();
}

void WeekCalendar::rebuildHeader()
{
    // Hidden at once, deleted later: a day button may be running its own click.
    while (QLayoutItem *item = m_headerLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const CalendarScene s = scene();
    const WallClock today = s.localNow.startOfDay();
    const bool week = s.days.size() > 1;
    const auto dayLabel = [&](WallClock day, int index) {
        auto *box = new QWidget(m_header);
        box->setObjectName(QStringLiteral("calendarDay%1").arg(index));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        QLabel *date = plainLabel(formatDatePattern(week ? u"EEE d" : u"EEEE d MMMM", day),
                                  appFont(13, QFont::DemiBold), isSameDay(day, today) ? colours::accent : colours::ink,
                                  box);
        date->setObjectName(QStringLiteral("calendarDayLabel"));
        date->setAlignment(Qt::AlignCenter);
        QLabel *total =
            plainLabel(formatDurationHm(daySeconds(s.entries, day, s.now)), appFont(11.5), colours::secondaryText, box);
        total->setObjectName(QStringLiteral("calendarDayTotal"));
        total->setAlignment(Qt::AlignCenter);
        v->addWidget(date);
        v->addWidget(total);
        return box;
    };
    if (week) {
        m_headerLayout->addSpacing(kHourAxisWidth);
        for (std::size_t i = 0; i < s.days.size(); ++i)
            m_headerLayout->addWidget(dayLabel(s.days[i], int(i)), 1);
        m_headerLayout->addSpacing(m_scroll->verticalScrollBar()->isVisible() ? m_scroll->verticalScrollBar()->width()
                                                                              : 0);
    } else {
        m_headerLayout->addSpacing(8);
        auto *prev = new SquareIconButton(
            Icon::chevronLeft, QStringLiteral("Previous day"),
            [this] {
                if (m_onDay)
                    m_onDay(addDays(m_day, -1));
            },
            false, m_header);
        prev->setObjectName(QStringLiteral("calendarPreviousDay"));
        auto *next = new SquareIconButton(
            Icon::chevronRight, QStringLiteral("Next day"),
            [this] {
                if (m_onDay)
                    m_onDay(addDays(m_day, 1));
            },
            false, m_header);
        next->setObjectName(QStringLiteral("calendarNextDay"));
        m_headerLayout->addWidget(prev);
        m_headerLayout->addWidget(dayLabel(m_day, 0), 1);
        m_headerLayout->addWidget(next);
        m_headerLayout->addSpacing(8);
    }
}

void WeekCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (showsWeek() != m_lastShowsWeek) {
        m_lastShowsWeek = showsWeek();
        cancelDrag();
        refresh();
    }
}

void WeekCalendar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_lastShowsWeek = showsWeek();
    refresh();
    if (!m_scrolledOnce) {
        m_scrolledOnce = true;
        // 06:45 at the top.
        m_scroll->verticalScrollBar()->setValue(324);
    }
}

bool WeekCalendar::readOnly(const TimeEntry &entry) const
{
    if (!entry.endedAt)
        return true;
    const auto project = m_scope ? m_scope->projectById(entry.projectId) : std::nullopt;
    return project ? project->isCompleted : entry.project.isCompleted;
}

void WeekCalendar::press(QPointF local, QPointF window)
{
    m_tapOnly.reset();
    // The blocks as painted.
    const std::vector<CalendarBlock> &blocks = m_frame.blocks();
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (!it->rect.contains(local))
            continue;
        if (readOnly(it->entry)) {
            m_tapOnly = it->entry;
            setDrag(std::monostate{});
            return;
        }
        CalendarMoving moving;
        moving.entry = it->entry;
        moving.resize = it->holdsEnd && local.y() >= it->rect.bottom() - kResizeZone;
        moving.origin = moving.current = window;
        setDrag(std::move(moving));
        return;
    }
    const CalendarScene &s = m_frame.scene();
    if (local.x() < kHourAxisWidth || s.days.empty())
        return;
    const int index = std::clamp(int((local.x() - kHourAxisWidth) / s.columnWidth()), 0, int(s.days.size()) - 1);
    CalendarCreating creating;
    creating.day = s.days[std::size_t(index)];
    creating.anchor = creating.current = minuteAt(local.y());
    setDrag(creating);
}

void WeekCalendar::moveTo(QPointF local, QPointF window)
{
    const int slop = QApplication::startDragDistance();
    if (auto *moving = std::get_if<CalendarMoving>(&m_drag)) {
        moving->current = window;
        if ((moving->current - moving->origin).manhattanLength() >= slop)
            moving->dragged = true;
        setDrag(m_drag);
        return;
    }
    if (auto *creating = std::get_if<CalendarCreating>(&m_drag)) {
        creating->current = minuteAt(local.y());
        if (std::abs(yOf(creating->current) - yOf(creating->anchor)) >= slop)
            creating->dragged = true;
        setDrag(m_drag);
        return;
    }
    // The grab hand over an editable block.
    bool overEditable = false;
    for (const CalendarBlock &b : m_frame.blocks()) {
        if (b.rect.contains(local))
            overEditable = !readOnly(b.entry);
    }
    m_canvas->setCursor(overEditable ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void WeekCalendar::release(QPointF local, QPointF window)
{
    moveTo(local, window);
    const CalendarDrag drag = m_drag;
    setDrag(std::monostate{});
    if (const auto tapped = std::exchange(m_tapOnly, std::nullopt)) {
        edit(*tapped);
        return;
    }
    if (const auto *moving = std::get_if<CalendarMoving>(&drag)) {
        if (!moving->dragged) {
            edit(moving->entry);
            return;
        }
        CalendarScene s = scene();
        const EntryTimes times = draggedTimes(s, *moving);
        spawn(save(moving->entry, times.start, times.end));
        return;
    }
    if (const auto *creating = std::get_if<CalendarCreating>(&drag)) {
        const MinuteRange range = creating->dragged ? dragCreateRange(creating->anchor, creating->current)
                                                    : dragCreateRange(creating->anchor, creating->anchor);
        create(creating->day, range);
    }
}

void WeekCalendar::cancelDrag()
{
    m_tapOnly.reset();
    setDrag(std::monostate{});
}

void WeekCalendar::edit(const TimeEntry &entry)
{
    if (readOnly(entry)) {
        showNotice(!entry.endedAt ? QStringLiteral("This is the running timer. Stop it to change its times.")
                                  : QStringLiteral("This project is completed. Reopen it to change its time."));
        return;
    }
    spawn(m_roads.openEntryForm(this, m_scope.data(), editRequest(entry)));
}

void WeekCalendar::create(WallClock day, MinuteRange range)
{
    EntryFormRequest request;
    request.initialStart = atMinutes(day, range.start);
    request.initialEnd = atMinutes(day, range.end);
    spawn(m_roads.openEntryForm(this, m_scope.data(), request));
}

QCoro::Task<> WeekCalendar::save(TimeEntry entry, WallClock start, WallClock end)
{
    if (!m_scope)
        co_return;
    const Instant now = Instant::fromMs(m_clock());
    const auto times = changedTimes(entry, start, end, now);
    if (!times)
        co_return;
    const auto overlaps = findOverlaps(start, end, scopeEntries(*m_scope), now, entry.id);
    const TimeEntryFields fields = fieldsWithTimes(entry, *times);
    SaveWithOverlapCheck write = entrySave(m_scope, entry.id, fields);
    try {
        auto saving = m_roads.saveCheckingOverlaps(this, overlaps, std::move(write));
        co_await std::move(saving);
    } catch (const ApiException &e) {
        showNotice(e.message());
    }
}

} // namespace corvane
