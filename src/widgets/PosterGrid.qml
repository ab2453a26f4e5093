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
    // The latest focus outside the grid, to know from which side Tab came in.
    property Item _cameFrom: null

    // The header grew or shrank (banners that came, a row of the page's).
    // From the top the view shows the whole header, unless the cards are on
    // screen, have been for a moment, and the pointer or the keyboard is on
    // them: then the cards stay where they are and the new row waits above,
    // a scroll away, so that a click aimed at a poster never lands on
    // another. Scrolled down, the view keeps what it shows by itself.
    // "On them" means a person put them there: a pointer that moved over the
    // cards, or a key pressed in the grid. A window that opens under a still
    // pointer, or a grid that holds the keyboard only because it was the
    // first to take it, is not someone aiming at a card: the header shows.
    function headerResized() {
        if (moving || contentY > 0)
            return
        if (!(visible && _cardsSettled && (_pointer.moved || _keyed)))
            positionViewAtBeginning()
    }
    property bool _keyed: false
    // A header that grew while the grid was hidden (under a detail page) is
    // shown whole when the grid comes back at its top.
    onVisibleChanged: if (visible && !moving && contentY <= 0) positionViewAtBeginning()
    property bool _cardsSettled: false
    onCountChanged: {
        if (count === 0)
            _cardsSettled = false
        else if (!_cardsSettled)
            Qt.callLater(_settleCards)
    }
    // A member, so that the call put off is dropped with the grid.
    function _settleCards() { _cardsSettled = count > 0 }
    HoverHandler {
        id: _pointer
        // On the screen, so that a window moved or resized under a still
        // pointer does not count as the pointer moving.
        // The place it came in at is the first one told after it did.
        property point _entered
        property bool _placed: false
        property bool moved: false
        onHoveredChanged: { moved = false; _placed = false }
        onPointChanged: {
            if (!hovered || moved)
                return
            // Its own position counts in the scrolling content it sits in.
            const w = grid.Window.window
            const at = Qt.point(point.scenePosition.x + (w ? w.x : 0), point.scenePosition.y + (w ? w.y : 0))
            if (!_placed) {
                _entered = at
                _placed = true
            } else {
                moved = Math.abs(at.x - _entered.x) + Math.abs(at.y - _entered.y) > 2
            }
        }
    }

    function moveTo(index) {
        if (count === 0)
            return
        currentIndex = Math.max(0, Math.min(count - 1, index))
        if (currentItem)
            currentItem.forceActiveFocus(Qt.TabFocusReason)
        reveal()
    }
    function reveal() {
        // The first row brings the header (the banners) back into view too.
        if (currentIndex < columnCount)
            positionViewAtBeginning()
        else
            positionViewAtIndex(currentIndex, GridView.Contain)
    }
    function _inside(item, ancestor) { return KeyWalk.inside(item, ancestor) }
    // Tab stops of the header (above the cards) or the footer (below them).
    function _stops(item) {
        let out = []
        if (!item || !item.visible)
            return out
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (!child.visible)
                continue
            if (child.activeFocusOnTab && child.enabled)
                out.push(child)
            out = out.concat(_stops(child))
        }
        return out
    }
    function _outside(forward) { return KeyWalk.outside(grid, forward) }
    function _focus(item) {
        item.forceActiveFocus(Qt.TabFocusReason)
        if (_inside(item, headerItem))
            positionViewAtBeginning()
        else if (_inside(item, footerItem))
            positionViewAtEnd()
    }
    // One step of Tab (forward) or Shift+Tab through header, cards and footer.
    function walkTab(forward) { _step(forward) }
    function _step(forward) {
        const focused = Window.activeFocusItem
        const head = _stops(headerItem)
        const foot = _stops(footerItem)
        const inHead = head.findIndex(i => _inside(focused, i))
        const inFoot = foot.findIndex(i => _inside(focused, i))
        if (inHead >= 0) {
            if (forward && inHead + 1 < head.length)
                _focus(head[inHead + 1])
            else if (forward)
                moveTo(0)
            else if (inHead > 0)
                _focus(head[inHead - 1])
            else
                _leave(false)
        } else if (inFoot >= 0) {
            if (!forward && inFoot > 0)
                _focus(foot[inFoot - 1])
            else if (!forward)
                moveTo(count - 1)
            else if (inFoot + 1 < foot.length)
                _focus(foot[inFoot + 1])
            else
                _leave(true)
        } else if (forward) {
            if (currentIndex < count - 1)
                moveTo(currentIndex + 1)
            else if (foot.length > 0)
                _focus(foot[0])
            else
                _leave(true)
        } else {
            if (currentIndex > 0)
                moveTo(currentIndex - 1)
            else if (head.length > 0)
                _focus(head[head.length - 1])
            else
                _leave(false)
        }
    }
    function _leave(forward) {
        const next = _outside(forward)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
    // Coming in with Tab from the stop before the grid starts at the
    // header's first stop (or the first card); coming back with Shift+Tab
    // from the stop after it starts at the footer's last stop (or the last
    // card). Focus arriving any other way stays where it lands.
    function _enter() {
        if (count === 0 || _cameFrom === null)
            return
        const backward = _cameFrom === _outside(true)
        if (!backward && _cameFrom !== _outside(false))
            return
        _keyed = true
        const head = _stops(headerItem)
        const foot = _stops(footerItem)
        if (!backward && head.length > 0)
            _focus(head[0])
        else if (backward && foot.length > 0)
            _focus(foot[foot.length - 1])
        else
            moveTo(backward ? count - 1 : 0)
    }
    Connections {
        target: grid.Window.window
        function onActiveFocusItemChanged() {
            const focused = grid.Window.activeFocusItem
            if (focused && !grid._inside(focused, grid))
                grid._cameFrom = focused
        }
    }
    // After the focus change that brought the focus in has finished.
    onActiveFocusChanged: {
        if (activeFocus)
            Qt.callLater(_enter)
        else
            _keyed = false
    }

    Keys.onPressed: event => {
        _keyed = true
        switch (event.key) {
        case Qt.Key_PageDown: moveTo(currentIndex + columnCount * rowsPerScreen); break
        case Qt.Key_PageUp: moveTo(currentIndex - columnCount * rowsPerScreen); break
        case Qt.Key_Home: moveTo(0); break
        case Qt.Key_End: moveTo(count - 1); break
        case Qt.Key_Left:
        case Qt.Key_Right:
        case Qt.Key_Up:
        case Qt.Key_Down:
            // Moved by the view itself; scrolled into view after it.
            event.accepted = false
            Qt.callLater(reveal)
            return
        // Shift+Tab may arrive as Tab with Shift held.
        case Qt.Key_Tab: _step(!(event.modifiers & Qt.ShiftModifier)); break
        case Qt.Key_Backtab: _step(false); break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
    }
}
