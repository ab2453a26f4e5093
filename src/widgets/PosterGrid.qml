import QtQuick
import QtQuick.Controls

// A poster grid the keyboard can walk. Tab and Shift+Tab go card by card in
// reading order and leave the grid after its last (or before its first)
// card; the arrows move between neighbours, PgUp and PgDn by a screenful,
// Home and End to the ends. The focused card is the grid's current item and
// is scrolled into view. Delegates take `focus: GridView.isCurrentItem`.
GridView {
    id: grid
    activeFocusOnTab: count > 0
    keyNavigationEnabled: true
    boundsBehavior: Flickable.StopAtBounds
    readonly property int columnCount: Math.max(1, Math.floor((width + 1) / cellWidth))
    readonly property int rowsPerScreen: Math.max(1, Math.floor(height / cellHeight))

    function moveTo(index) {
        if (count === 0)
            return
        currentIndex = Math.max(0, Math.min(count - 1, index))
        reveal()
    }
    function reveal() {
        // The first row brings the header (the banners) back into view too.
        if (currentIndex < columnCount)
            positionViewAtBeginning()
        else
            positionViewAtIndex(currentIndex, GridView.Contain)
    }
    onActiveFocusChanged: if (activeFocus && count > 0) reveal()

    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_PageDown: moveTo(currentIndex + columnCount * rowsPerScreen); break
        case Qt.Key_PageUp: moveTo(currentIndex - columnCount * rowsPerScreen); break
        case Qt.Key_Home: moveTo(0); break
        case Qt.Key_End: moveTo(count - 1); break
        case Qt.Key_Left:
        case Qt.Key_Right:
        case Qt.Key_Up:
        case Qt.Key_Down:
            // Handled by the view itself; scroll the result into view after it.
            event.accepted = false
            Qt.callLater(reveal)
            return
        case Qt.Key_Tab:
            if (currentIndex >= count - 1) {
                event.accepted = false
                return
            }
            moveTo(currentIndex + 1)
            break
        case Qt.Key_Backtab:
            if (currentIndex <= 0) {
                event.accepted = false
                return
            }
            moveTo(currentIndex - 1)
            break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
    }
}
