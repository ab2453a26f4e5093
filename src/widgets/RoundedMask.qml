import QtQuick

// Rounds the corners of whatever lies under it: paints the four corner
// regions outside a rounded rectangle in the colour behind the item. A
// layer per poster would do the same at the cost of an offscreen texture for
// every card of a grid; this is one more rectangle, drawn alike by every
// scene-graph backend.
Item {
    id: root
    property real radius: 16
    // What the rounded item sits on.
    property color backdrop: AppTheme.page
    // Not clipped: the band reaches a few pixels past the item, over the gap
    // around it, so an item at a fractional position leaves no sliver of its
    // straight edge beside the curve.

    Rectangle {
        // The border's inner edge is a rounded rectangle of `radius` exactly
        // covering the item; the band must reach the item's square corners,
        // (sqrt(2) - 1) * radius away from the arc.
        readonly property real band: Math.ceil(root.radius * 0.42) + 1
        anchors.fill: parent
        anchors.margins: -band
        radius: root.radius + band
        color: "transparent"
        border.width: band
        border.color: root.backdrop
        antialiasing: true
    }
}
