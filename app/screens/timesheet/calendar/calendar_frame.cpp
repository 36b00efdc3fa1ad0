/*
 * Lays a scene's entries out as blocks in day columns and paints the calendar. It keeps one
 * picture holding the ground, hour axis, untracked gaps, now line and still blocks, and draws
 * dragged blocks and the create-drag box over it on each paint. CalendarFrame::blocks() brings the
 * state up to date lazily through flags: layOut runs when the scene or the zone changed, placeDrag
 * when the drag changed, and the merged list is built on request. paint calls blocks() first, so
 * the picture is drawn from the current layout. BlockLines caches shaped texts, widths and
 * two-line splits, keyed by a font index, a width and the text.
 */
#include "screens/timesheet/calendar/calendar_frame.h"

#include "screens/timesheet/calendar/device_pixels.h"
#include "theme/theme.h"
#include "utils/formats.h"
#include "utils/user_time.h"
#include "widgets/hex_colour.h"
#include "widgets/shown_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

namespace {

// The least height of a block, and the minutes it stands for in the layout.
constexpr double kShortestBlock = 16;
// Rounded up, so that a block laid out at this minimum is never shorter than kShortestBlock
// pixels. With an hour 48 pixels high, 16 / 48 * 60 gives 20 minutes.
const int kShortestBlockMinutes = int(std::ceil(kShortestBlock / kHourHeight * 60));
// Wider than any canvas: a line that is never cut.
constexpr double kUncut = 100000;

// Moves each channel linearly towards 1: a share of 0 keeps the colour and 1 gives white. The
// alpha is not carried over. For example, red 0.2 at share 0.78 becomes 0.2 + 0.8 * 0.78 = 0.824.
QColor blendTowardsWhite(QColor c, double share)
{
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * share, c.greenF() + (1 - c.greenF()) * share,
                            c.blueF() + (1 - c.blueF()) * share);
}

// The task's name comes first. Next comes a description that is not blank, returned untrimmed.
// Last comes the project's name.
QString blockTitle(const TimeEntry &e)
{
    if (e.task)
        return e.task->name;
    if (e.description && !e.description->trimmed().isEmpty())
        return *e.description;
    return e.project->name;
}

// User time of the instants in a span, read from the zone's offset changes
// within it: a week's entries then cost a lookup each, not a zone query.
class UserTimeSpan {
public:
    // m_base is the offset at fromMs. Every offset change between the two instants is stored in
    // order, each as its UTC ms and its offset in ms.
    UserTimeSpan(std::int64_t fromMs, std::int64_t toMs) : m_from(fromMs), m_to(toMs)
    {
        const QTimeZone zone = userTimeZone();
        const auto at = [](std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
        m_base = std::int64_t(zone.offsetFromUtc(at(fromMs))) * 1000;
        for (const QTimeZone::OffsetData &change : zone.transitions(at(fromMs), at(toMs)))
            m_changes.emplace_back(change.atUtc.toMSecsSinceEpoch(), std::int64_t(change.offsetFromUtc) * 1000);
    }

    // Instants outside the span are converted one by one. upper_bound finds the first change
    // strictly after t, and the change before it applies, so a change already counts at its own
    // instant. For example, with a change at ms 1000 to +3600000, t = 1000 uses +3600000 and t =
    // 999 uses m_base.
    WallClock operator()(Instant t) const
    {
        if (t.ms < m_from || t.ms > m_to)
            return toUserTime(t);
        const auto after = std::upper_bound(m_changes.begin(), m_changes.end(), t.ms,
                                            [](std::int64_t ms, const auto &change) { return ms < change.first; });
        return WallClock::fromFieldMs(t.ms + (after == m_changes.begin() ? m_base : std::prev(after)->second));
    }

private:
    // The span's bounds, both inclusive.
    std::int64_t m_from;
    std::int64_t m_to;
    std::int64_t m_base = 0;
    // When the offset changes and to what, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_changes;
};

// The entries that touch a shown day: their user times, converted once, and
// their places in the scene's list.
struct DayEntries {
    // Parallel to indices: times[k] belongs to scene.entries[indices[k]].
    std::vector<EntryTimes> times;
    std::vector<std::size_t> indices;
};

// The day rules then read a day's few entries instead of the whole week's.
std::vector<DayEntries> entriesByDay(const CalendarScene &scene)
{
    // Each day's half-open range, from its start up to the next day's start.
    std::vector<std::pair<WallClock, WallClock>> bounds;
    for (const WallClock &d : scene.days) {
        const WallClock day = d.startOfDay();
        bounds.emplace_back(day, addDays(day, 1));
    }
    std::vector<DayEntries> byDay(scene.days.size());
    if (scene.entries.empty())
        return byDay;
    // The span starts and ends at now and widens to every start and end, so running entries, which
    // end at now, stay inside it.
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
            // An entry joins every day it overlaps. Because the end test uses >=, an entry ending
            // exactly at midnight is also listed on the following day.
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
    // The metrics are built from the fonts above, so those fonts must stay declared before them.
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
    // A linear search, since a picture has few project colours. Hold the returned reference only
    // until the next call: adding a colour can move the vector's storage.
    const BlockInks &inks(const QString &hex)
    {
        for (const auto &[key, inks] : m_known) {
            if (key == hex)
                return inks;
        }
        const QColor base = colorFromHex(hex);
        // The tint is the project colour taken 78% of the way to white.
        return m_known.emplace_back(hex, BlockInks{base, blendTowardsWhite(base, 0.78)}).second;
    }

private:
    std::vector<std::pair<QString, BlockInks>> m_known;
};

// The whole picture's ground, each pixel written once: the surface, the
// off-hours shade of the day columns and each column's left rule are laid out
// in one row for each band of rows (above, within and below the working hours,
// under the columns) and copied down it; then the hour lines across all
// columns as one-pixel fills. The pixels are those of filling the surface,
// the shade rectangles and the rules in that order (the inks are opaque).
void paintBackgrounds(DevicePixels &px, const CalendarScene &s)
{
    // Because every ink is opaque, each pixel ends up as the last fill that covered it.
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
    // Fills the row pixels under a rectangle's horizontal extent, clamped to the image. right() +
    // 1 is needed because QRect's right edge is inclusive.
    const auto span = [&](std::vector<QRgb> &row, const QRect &r, QRgb ink) {
        const int left = std::clamp(r.left(), 0, width);
        const int right = std::clamp(r.right() + 1, left, width);
        std::fill(row.begin() + left, row.begin() + right, ink);
    };
    const auto within = [](int y, const QRect &r) { return y >= r.top() && y <= r.bottom(); };
    // The row at device row y.
    const auto rowAt = [&](int y) {
        // Rows outside the columns' band are plain surface.
        std::vector<QRgb> row(std::size_t(width), surface);
        if (!within(y, column))
            return row;
        // A column is shaded over its full width when the row is off-hours or its day is not a
        // work day. The rules are laid afterwards so that they cover the shade.
        const bool offHours = within(y, above) || within(y, below);
        for (std::size_t i = 0; i < s.days.size(); ++i) {
            if (offHours || !s.settings.isWorkDay(s.days[i]))
                span(row, px.rect(QRectF(kHourAxisWidth + double(i) * c, 0, c, 1)), shade);
        }
        for (std::size_t i = 0; i < s.days.size(); ++i)
            span(row, px.rect(QRectF(kHourAxisWidth + double(i) * c, 0, 1, 1)), rule);
        return row;
    };
    // Every row that starts a band is a cut, and so is the image's end. The cuts are clamped,
    // sorted and deduplicated, and each interval copies the row built at its first row. For
    // example, with above covering rows 0..k-1 and below starting at m, the cuts are 0, k, m and
    // the height.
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

    // 25 lines, one per hour from 0 to 24, from the axis to the last column's right edge. They are
    // filled after the rows are copied, so they lie on top of them.
    const QColor line = colour(colours::border);
    const double right = kHourAxisWidth + double(s.days.size()) * c;
    for (int h = 0; h <= 24; ++h)
        px.fill(QRectF(kHourAxisWidth, h * kHourHeight, right - kHourAxisWidth, 1), line);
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
    // A dragged block is drawn translucent over a soft shadow shifted 3 down. The save here must
    // stay paired with the restore at the end.
    if (b.dragged) {
        p.save();
        p.setOpacity(0.85);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(15, 23, 42, 40));
        p.drawRoundedRect(b.rect.translated(0, 3), 5, 5);
    }
    // The stripe is 3 wide and inset one pixel at the top and bottom, inside the rounded corners.
    const QRectF stripe(b.rect.x(), b.rect.y() + 1, 3, b.rect.height() - 2);
    // The kept picture fills device pixels directly; the painter path serves the dragged blocks,
    // which are drawn over the picture.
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
    // Texts are drawn only when the inner box is wider than 8 and the block is at least 14 high.
    if (text.width() > 8 && h >= 14) {
        p.setFont(look.titleFont);
        p.setPen(look.ink);
        // No more of the title than two lines of the block can show.
        const QString title = shownPart(blockTitle(b.entry), int(text.width()) + 1, 2);
        const double lineHeight = look.titleMetrics.height();
        double y = text.y();
        // Draws at y and then moves y down by that font's line height; the shaped line is cut to
        // the box width.
        const auto line = [&](const QString &t, const QFontMetricsF &fm) {
            p.drawStaticText(QPointF(text.x(), y), lines.line(t, fm, p.font(), text.width()));
            y += fm.height();
        };
        // One line is used when the block is at most 40 high or the title fits. Otherwise the
        // title is split into two lines.
        if (h <= 40 || lines.width(title, look.titleMetrics, look.titleFont) <= text.width()) {
            line(title, look.titleMetrics);
        } else {
            // Two lines: the words that fit, then the rest cut.
            const auto &[first, rest] = lines.split(title, look.titleMetrics, look.titleFont, text.width());
            line(first, look.titleMetrics);
            // The second line is drawn only when something remains and a full line fits above the
            // block's bottom.
            if (!rest.isEmpty() && y + lineHeight <= b.rect.bottom())
                line(rest, look.titleMetrics);
        }
        // The duration needs a block over 30 high and 12 pixels left under the title. A running
        // entry has no end and is labelled as running.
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

// The whole cache is dropped once it passes 4096 entries. The width goes into the key with 10
// significant digits, so nearly equal widths stay distinct. A new text is elided at the right,
// then shaped once with an identity transform.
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

// Keyed by font and text only, since an uncut width does not depend on a box.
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

// Greedy: words are added while the joined text fits the width. The first word is always kept,
// even when it alone is too wide, so the first line is never empty for a text that has words. The
// rest is the remaining words rejoined with single spaces. For example, if "Write weekly" fits but
// "Write weekly report" does not, the split is ("Write weekly", "report").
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

// A font's index in m_fonts, which is appended to and never cleared, so an index stays the same
// for the same font across cache clears.
QString BlockLines::fontKey(const QFont &font)
{
    auto known = std::find(m_fonts.begin(), m_fonts.end(), font);
    if (known == m_fonts.end())
        known = m_fonts.insert(m_fonts.end(), font);
    return QString::number(known - m_fonts.begin()) + QLatin1Char('|');
}

// A throwaway frame gives the same layout as painting would, dragged blocks included, returned as
// a copy.
std::vector<CalendarBlock> layoutCalendarBlocks(const CalendarScene &scene)
{
    CalendarFrame frame;
    frame.setScene(scene);
    return frame.blocks();
}

// ---- Frame -------------------------------------------------------------------

void CalendarFrame::setScene(CalendarScene scene)
{
    // Both flags are reset, so the next blocks() lays everything out and places the drag again.
    m_scene = std::move(scene);
    m_laidOut = false;
    m_placed = false;
}

void CalendarFrame::setDrag(CalendarDrag drag)
{
    // The layout is kept; only the drag's blocks are placed again.
    m_scene.drag = std::move(drag);
    m_placed = false;
}

const std::vector<CalendarBlock> &CalendarFrame::blocks()
{
    // A change of the user's time zone makes the stored layout stale, because it was built from
    // converted wall times.
    if (m_zone != userTimeZone().id())
        m_laidOut = false;
    if (!m_laidOut)
        layOut();
    if (!m_placed)
        placeDrag();
    // Without a drag, the still blocks are the answer.
    if (m_dragged.empty())
        return m_still;
    // Walks m_still and swaps in each dragged block whose entry and day match the next one
    // waiting. This depends on m_dragged being in m_still's order, which placeDrag keeps by
    // walking m_still.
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
    // A new layout invalidates the picture and the placed drag, because both were made from the
    // old blocks.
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
        // l.index points into this day's times and indices, not into the scene's entry list.
        const std::vector<DaySpan> laid = layoutDaySpans(day, entries.times, kShortestBlockMinutes);
        // Untracked gaps are found only on work days; other days keep an empty list.
        if (s.settings.isWorkDay(day))
            m_gaps[i] = untrackedGapsInLayout(day, laid, s.now, int(s.settings.workStart), int(s.settings.workEnd));
        for (const DaySpan &l : laid) {
            const EntryTimes &times = entries.times[l.index];
            CalendarBlock &b = m_still.emplace_back();
            b.entry = s.entries[entries.indices[l.index]];
            b.dayIndex = int(i);
            b.start = l.start;
            b.end = l.end;
            // Marks the one day's block that holds a finished entry's end. A resize moves only
            // that block's end.
            b.holdsEnd = b.entry.endedAt && isSameDay(dayHoldingEnd(times.end, times.start), day);
            // Lanes share the column less 4 pixels of padding; each block is inset 2 and leaves a
            // 2-pixel gap. For example, with c = 150 and 2 lanes, laneWidth is 73, and lane 1
            // starts 77 pixels into the column and is 71 wide.
            const double laneWidth = (c - 4) / l.laneCount;
            const double left = kHourAxisWidth + i * c + l.lane * laneWidth + 2;
            b.rect = QRectF(left, yOf(b.start), laneWidth - 2, std::max(kShortestBlock, yOf(b.end - b.start)));
        }
    }
}

void CalendarFrame::placeDrag()
{
    // Each call starts from nothing. Only a CalendarMoving whose dragged flag is set yields blocks
    // and lifts its entry out of the picture.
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
        // A resize changes only the block holding the end, keeping it at least a minute past its
        // start. The entry's other blocks stay put but are still drawn as dragged.
        if (moving->resize) {
            if (b.holdsEnd)
                b.end = std::max(b.start + 1, minutesIntoDay(moved.end, day));
        } else {
            // The horizontal offset becomes whole columns, and only when more than one day is
            // shown. For example, dx 160 with c 150 rounds 1.07 to 1 day. The end moves by the
            // same minutes as the start, so the block's length is kept.
            shiftDays = m_scene.days.size() > 1 ? int(std::lround(moving->dx() / c)) : 0;
            const int start = minutesIntoDay(moved.start, addDays(day, shiftDays));
            b.end += start - b.start;
            b.start = start;
        }
        // The block keeps its lane's x and width, shifted by whole columns.
        b.rect = QRectF(still.rect.x() + shiftDays * c, yOf(b.start), still.rect.width(),
                        std::max(kShortestBlock, yOf(b.end - b.start)));
        m_dragged.push_back(std::move(b));
    }
}

void CalendarFrame::paintPicture(qreal ratio)
{
    const CalendarScene &s = m_scene;
    const double c = s.columnWidth();
    // The size is rounded up in device pixels. One extra row of height holds the 24:00 hour line
    // at kDayHeight.
    const QSize size(int(std::ceil(s.width * ratio)), int(std::ceil((kDayHeight + 1) * ratio)));
    // The image is rebuilt only when its size changes. RGB32 is enough because the ground covers
    // every pixel.
    if (m_picture.size() != size)
        m_picture = QImage(size, QImage::Format_RGB32);
    m_picture.setDevicePixelRatio(ratio);
    // Records what the picture was drawn for, so paint can tell when it is stale.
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

    const WallClock now = toUserTime(s.now);
    const WallClock today = now.startOfDay();
    // Gap bands use the light accent at 55% opacity, with a 3-pixel accent stripe.
    QColor tint = colour(colours::lightAccent);
    tint.setAlphaF(0.55);
    for (std::size_t i = 0; i < s.days.size(); ++i) {
        const WallClock day = s.days[i];
        const QRectF col(kHourAxisWidth + i * c, 0, c, kDayHeight);
        for (const MinuteRange &gap : m_gaps[i]) {
            const QRectF band(col.x() + 2, yOf(gap.start), c - 4, yOf(gap.end - gap.start));
            p.fillRect(band, tint);
            p.fillRect(QRectF(band.x(), band.y(), 3, band.height()), colour(colours::accent));
            // A label is written only in bands at least 18 high.
            if (band.height() >= 18) {
                // Cut at the band's edge as a text drawn in the box would be.
                const QRectF box = band.adjusted(9, 3, -4, 0);
                const QString label = QStringLiteral("Untracked ") +
                                      formatDurationHm(std::int64_t(gap.end - gap.start) * 60);
                // The label is clipped only when it is wider or taller than its box. kUncut keeps
                // line() from eliding it, so the cut falls at the box edge.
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
        // Today's column gets a 2-pixel accent line centred on the current minute.
        if (isSameDay(day, today)) {
            const double y = yOf(now.minuteOfDay());
            p.fillRect(QRectF(col.x(), y - 1, c, 2), colour(colours::accent));
        }
    }

    // The still blocks go into the picture, except the lifted entry's blocks, which paint draws on
    // top.
    const BlockLook look;
    InkCache inks;
    for (const CalendarBlock &b : m_still) {
        if (b.entry.id != m_lifted)
            paintBlock(p, b, look, inks.inks(b.entry.project->color), s.now, &px, m_blockLines);
    }
}

void CalendarFrame::paintHourAxis(qreal ratio, QSize size, const QFont &font)
{
    const bool hours24 = use24HourFormat();
    // Nothing is drawn again while size, ratio, font and clock form all match the kept axis.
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
    // A zero or negative width paints nothing.
    if (m_scene.width <= 0)
        return;
    // Called for its side effects: it brings the layout and the drag up to date, which may mark
    // the picture stale.
    blocks();
    const qreal ratio = p.device()->devicePixelRatioF();
    // The picture is repainted when stale, when the pixel ratio or the lifted entry changed, or
    // when the clock form changed.
    if (!m_pictureCurrent || m_picture.devicePixelRatio() != ratio || m_pictureLifted != m_lifted ||
        m_pictureHours24 != use24HourFormat())
        paintPicture(ratio);
    // The exposed area is clamped to the picture, and the source rectangle is scaled into device
    // pixels.
    const QRectF area = exposed & QRectF(0, 0, m_scene.width, kDayHeight + 1);
    p.drawImage(area, m_picture, QRectF(area.topLeft() * ratio, area.size() * ratio));

    // The dragged blocks on top.
    if (!m_dragged.empty()) {
        const BlockLook look;
        InkCache inks;
        for (const CalendarBlock &b : m_dragged)
            paintBlock(p, b, look, inks.inks(b.entry.project->color), m_scene.now, nullptr, m_blockLines);
    }

    // The create box is drawn only while its day is among the shown days.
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
            // Taken modulo 1440, so a range ending at midnight reads as 00:00. For example, 1410
            // to 1440 shows 23:30 – 00:00.
            const int endMinute = range.end % 1440;
            p.drawText(r.adjusted(8, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                       formatClockTime(range.start / 60, range.start % 60) + QStringLiteral(" – ") +
                           formatClockTime(endMinute / 60, endMinute % 60));
        }
    }
}

} // namespace corvane
