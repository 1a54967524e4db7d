// Measures how well each text of a window stands out from what is behind it, as WCAG 2 defines
// the contrast ratio ((L1 + 0.05) / (L2 + 0.05) of the relative luminances).
//
// The text color is the one the widget paints with: its palette's foreground role (which a style
// sheet's "color" sets too), or an item's own foreground. The background is taken from the
// rendered window: the most frequent color of the pixels under the text's rectangle, apart from
// the text's own, which is the fill, gradient or picture actually shown there, whoever drew it. Disabled widgets are
// left out, as WCAG leaves out inactive controls.
#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <vector>

class QWidget;

namespace contrast {

double relative_luminance(const QColor& color);
double contrast_ratio(const QColor& first, const QColor& second);
// The color most pixels of the rectangle have (ties: the first found), leaving out pixels of
// about the color `except` (the text's own glyphs, which can outnumber any one shade of a
// gradient behind large bold text); `except` itself when no other pixel is there.
QColor dominant_color(const QImage& image, const QRect& rect, const QColor& except);

struct TextSample {
    QString where;  // object name path and the text
    QColor text;
    QColor background;
    double ratio = 0;
};

// Every text shown in `window` (labels, buttons, check and radio boxes, group titles, fields,
// item view rows and header sections), measured on a fresh rendering of the window.
std::vector<TextSample> measure_texts(QWidget& window);

}  // namespace contrast
