#pragma once

// The hour axis and the day columns of the week calendar as painted, and the
// block texts they keep shaped.

#include "screens/timesheet/calendar/calendar_scene.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace corvane {

std::vector<CalendarBlock> layoutCalendarBlocks(const CalendarScene &scene);

// The lines of text written on blocks, cut to their width and shaped once:
// most of them are written again when the entries change.
class BlockLines {
public:
    QStaticText &line(const QString &text, const QFontMetricsF &metrics, const QFont &font, double width);
    // The text's width uncut.
    double width(const QString &text, const QFontMetricsF &metrics, const QFont &font);
    // A text on two lines: the words that fit the width, then the rest.
    const std::pair<QString, QString> &split(const QString &text, const QFontMetricsF &metrics, const QFont &font,
                                             double width);

private:
    QString fontKey(const QFont &font);

    std::vector<QFont> m_fonts;
    QHash<QString, QStaticText> m_lines;
    QHash<QString, double> m_widths;
    QHash<QString, std::pair<QString, QString>> m_splits;
};

// The hour axis and the day columns (1152 pixels high) of a scene as painted,
// kept between repaints. The layout and a picture of everything but the drag
// are made again only when the scene, the time zone, the pixel ratio, the
// clock form (12 or 24 hours) or the style changes; a drag paints its own
// blocks over the kept picture.
class CalendarFrame {
public:
    // Entries, days, clock reading, settings or width changed: all is laid out again.
    void setScene(CalendarScene scene);
    // Only the drag changed.
    void setDrag(CalendarDrag drag);
    // The style changed: the picture is painted again at the next paint.
    void dropPicture()
    {
        m_pictureCurrent = false;
        m_axisCurrent = false;
    }

    const CalendarScene &scene() const { return m_scene; }
    // Every block as drawn, the dragged ones where the drag has them.
    const std::vector<CalendarBlock> &blocks();
    void paint(QPainter &painter, const QRectF &exposed);

private:
    void layOut();
    void placeDrag();
    void paintPicture(qreal ratio);
    void paintHourAxis(qreal ratio, QSize size, const QFont &font);

    CalendarScene m_scene;
    QByteArray m_zone;
    bool m_laidOut = false;
    std::vector<std::vector<MinuteRange>> m_gaps;
    // The blocks where their entries stand, then the dragged entry's blocks
    // where the drag has them, and both together (made when asked).
    std::vector<CalendarBlock> m_still;
    std::vector<CalendarBlock> m_dragged;
    std::vector<CalendarBlock> m_all;
    bool m_placed = false;
    bool m_allMade = false;
    // The dragged entry, which the picture leaves out.
    std::optional<std::int64_t> m_lifted;
    QImage m_picture;
    bool m_pictureCurrent = false;
    std::optional<std::int64_t> m_pictureLifted;
    // The hour axis's clock form.
    bool m_pictureHours24 = true;
    // The hour axis as painted (it changes with neither the entries nor the
    // days), for its pixel ratio and height, font and clock form.
    QImage m_axis;
    bool m_axisCurrent = false;
    QFont m_axisFont;
    bool m_axisHours24 = true;
    BlockLines m_blockLines;
};

} // namespace corvane
