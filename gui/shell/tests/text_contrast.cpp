/*
 * Measures the contrast of every visible, enabled text in a window against the background actually
 * rendered behind it. measure_texts walks all descendant widgets and, for each kind it knows,
 * picks a rectangle and the color the widget paints its text with. The Sampler grabs the window's
 * image once when it is made and clips each rectangle to that image. dominant_color then takes the
 * most frequent colour there as the background, and contrast_ratio turns the two colours into a
 * sample. Changes made to the window after the Sampler exists are not seen.
 */
#include "gui/shell/tests/text_contrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace contrast {
namespace {

// Turns an 8-bit sRGB channel into linear light: a straight line up to 0.04045, a 2.4 power curve
// above it. For example 10 gives 10/255/12.92 ≈ 0.003, and 255 gives exactly 1.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Glyph cores of the text's own color; a background within this distance is unreadable anyway.
bool close_to(const QColor& first, const QColor& second) {
    // Each channel must lie within 16 of the other's: (0,0,0) is close to (16,16,16) but not to
    // (17,0,0).
    return std::abs(first.red() - second.red()) <= 16 && std::abs(first.green() - second.green()) <= 16 &&
           std::abs(first.blue() - second.blue()) <= 16;
}

// Gives the object name, the class name and at most the first 40 characters of the text.
QString describe(const QWidget& widget, const QString& text) {
    return widget.objectName() + QStringLiteral(" (") + widget.metaObject()->className() + QStringLiteral(") \"") +
           text.left(40) + QStringLiteral("\"");
}

class Sampler {
public:
    // The one rendering that every later add reads its background from.
    Sampler(QWidget& window) : window_(window), image_(window.grab().toImage()) {}

    // A rectangle in `widget`'s coordinates, clipped to what the window shows of it.
    void add(const QWidget& widget, const QRect& local, const QColor& text, const QString& where) {
        // Cuts the rectangle to the widget's own area and to the image, so a row scrolled out of a
        // viewport or a part hanging past the window becomes empty.
        const QRect shown = QRect(widget.mapTo(&window_, local.topLeft()), local.size())
                                .intersected(QRect(widget.mapTo(&window_, QPoint()), widget.size()))
                                .intersected(image_.rect());
        if (shown.isEmpty()) return;
        // The text colour is left out of the count so that large glyphs do not become their own
        // background.
        const QColor background = dominant_color(image_, shown, text);
        samples_.push_back({where, text, background, contrast_ratio(text, background)});
    }

    // Measures every cell with display text. The colour is the item's own foreground brush if it
    // has one, otherwise the palette's highlighted-text colour for a selected cell or its plain
    // text colour for the rest.
    void addItemView(QAbstractItemView& view) {
        const auto* model = view.model();
        if (!model) return;
        QWidget& viewport = *view.viewport();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data().toString();
                if (text.isEmpty()) continue;
                // A view without a selection model treats every cell as unselected.
                const bool selected = view.selectionModel() && view.selectionModel()->isSelected(index);
                const QVariant own = index.data(Qt::ForegroundRole);
                const QColor color = own.isValid()
                                         ? own.value<QBrush>().color()
                                         : view.palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
                // visualRect is in viewport coordinates, so the rectangle is mapped from the
                // viewport, not from the view.
                add(viewport, view.visualRect(index), color, describe(view, text));
            }
        }
    }

    // Each shown section with a title is measured over the header's full height, in the
    // button-text colour. A header hidden in the window, or one without a model, adds nothing.
    void addHeader(QHeaderView& header) {
        if (!header.isVisibleTo(&window_) || !header.model()) return;
        for (int section = 0; section < header.count(); ++section) {
            const QString text = header.model()->headerData(section, header.orientation()).toString();
            if (text.isEmpty() || header.isSectionHidden(section)) continue;
            const QRect rect(header.sectionViewportPosition(section), 0, header.sectionSize(section), header.height());
            add(*header.viewport(), rect, header.palette().color(QPalette::ButtonText), describe(header, text));
        }
    }

    // Hands the collected samples over by moving them out.
    std::vector<TextSample> take() { return std::move(samples_); }

private:
    QWidget& window_;
    QImage image_;
    std::vector<TextSample> samples_;
};

}  // namespace

// Weights the linear channels. White gives 1 and black gives 0.
double relative_luminance(const QColor& color) {
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

// The order of the two colours does not matter. Black against white gives 1.05 / 0.05 = 21, and
// two equal colours give 1.
double contrast_ratio(const QColor& first, const QColor& second) {
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Scans the rectangle inclusively and counts each opaque colour. The best colour changes only on a
// strictly higher count, so in a tie the colour that reached the count first wins. If every pixel
// is close to except, except itself is returned.
QColor dominant_color(const QImage& image, const QRect& rect, const QColor& except) {
    QHash<QRgb, int> counts;
    QRgb best = except.rgb();
    int best_count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Alpha is forced to opaque, so pixels that differ only in alpha are counted together.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            if (close_to(QColor(pixel), except)) continue;
            const int count = ++counts[pixel];
            if (count > best_count) {
                best = pixel;
                best_count = count;
            }
        }
    }
    return QColor(best);
}

// findChildren is recursive, so nested widgets are reached too. ensurePolished applies any style
// sheet before the palette is read.
std::vector<TextSample> measure_texts(QWidget& window) {
    Sampler sampler(window);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || !widget->isEnabled()) continue;
        widget->ensurePolished();
        const QColor foreground = widget->palette().color(widget->foregroundRole());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty() && label->pixmap().isNull())
                sampler.add(*label, label->contentsRect(), foreground, describe(*label, label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty())
                // Inside the frame: the outline would outnumber any one row of a shaded face.
                sampler.add(*button, button->rect().adjusted(3, 3, -3, -3), foreground,
                            describe(*button, button->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            if (!group->title().isEmpty())
                sampler.add(*group, QRect(0, 0, group->width(), group->fontMetrics().height()),
                            group->palette().color(QPalette::WindowText), describe(*group, group->title()));
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // The line edit inside a spin box is skipped, because the spin box itself is measured
            // with its full rectangle.
            if (!edit->text().isEmpty() && !qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
                sampler.add(*edit, edit->rect(), edit->palette().color(QPalette::Text), describe(*edit, edit->text()));
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            sampler.add(*spin, spin->rect(), spin->palette().color(QPalette::Text), describe(*spin, spin->text()));
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            sampler.addHeader(*header);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            sampler.addItemView(*view);
        }
    }
    return sampler.take();
}

}  // namespace contrast
