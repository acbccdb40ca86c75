#pragma once

// The check box a Toggle node is drawn as: the style's own, with an edge of a given colour drawn
// around its box. A style may draw an unchecked box in the ground's own tone (Fusion on a dark
// palette draws it in the palette's Base, with an outline darker still), so that nothing shows
// where the switch is; the design system gives such a box an edge that stands out from the ground.
// Holding the keyboard, it shows one mark, the ring round it (focus_ring.h): the style's own
// marks of a box reached by Tab (Fusion outlines the box in the highlight colour) are left out.

#include <QCheckBox>
#include <QColor>
#include <optional>

namespace pelko::app {

class SwitchBox final : public QCheckBox {
  public:
    // As wide as its box and words wherever it is laid out, so that its ring goes round them
    // alone rather than round the whole width of its column.
    explicit SwitchBox(const QString& text, QWidget* parent = nullptr);

    // The edge drawn around the box, or none (the style's own look).
    void setEdge(std::optional<QColor> edge);
    std::optional<QColor> edge() const { return edge_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void initStyleOption(QStyleOptionButton* option) const override;

  private:
    std::optional<QColor> edge_;
};

} // namespace pelko::app
