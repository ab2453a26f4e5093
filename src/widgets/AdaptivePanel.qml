import QtQuick
import QtQuick.Controls
import Chengzhou

// A panel shown as a dialog from 700 wide, as a bottom sheet below that;
// a question or a short choice (`dialogOnly`) is a dialog in every width.
Popup {
    id: panel
    property string title
    default property alias content: body.data
    // Buttons at the panel's end, replacing the plain "关闭".
    property alias actions: actionRow.data
    property bool closeButton: true
    property alias bodySpacing: body.spacing
    // Outer size limits of the dialog form.
    property real maxWidth: 520 + 48
    property real maxBodyHeight: 620
    property bool dialogOnly: false
    readonly property bool asDialog: dialogOnly || Metrics.panelAsDialog(Overlay.overlay ? Overlay.overlay.width : 800)
    objectName: "adaptivePanel"
    modal: true
    focus: true
    parent: Overlay.overlay
    width: asDialog ? Math.min(maxWidth, parent.width - 32) : parent.width
    height: Math.min(implicitHeight, _tallest)
    x: (parent.width - width) / 2
    y: asDialog ? (parent.height - height) / 2 : parent.height - height
    padding: asDialog ? 24 : 20
    topPadding: asDialog ? 24 : 4
    Overlay.modal: Rectangle { objectName: "scrim"; color: AppTheme.scrim }

    // The keyboard goes in with the panel and comes back out to where it
    // was: the chosen or first row has focus when it opens, the arrows move
    // between rows, and the item that had focus before has it again once it
    // closes.
    property Item _opener: null
    onAboutToShow: _opener = parent ? parent.Window.activeFocusItem : null
    onOpened: {
        // The row already chosen, when the panel is a choice; else the first.
        const all = panel.rows()
        const first = all.find(row => row.chosen === true) || all[0]
        if (!first)
            return
        first.forceActiveFocus(Qt.TabFocusReason)
        // Opened by a click, the popup has handed the row the keyboard
        // already, for a reason that hides the focus mark, and a row that has
        // the keyboard keeps its reason: the panel says it came by keyboard.
        if (first.focusReason !== undefined)
            first.focusReason = Qt.TabFocusReason
    }
    onClosed: {
        const opener = _opener
        _opener = null
        // Unless the keyboard has moved on meanwhile (the panel fades out).
        const now = parent ? parent.Window.activeFocusItem : null
        const movedOn = now && now !== parent.Window.contentItem && !panel.holds(now)
        if (opener && opener.visible && !movedOn)
            opener.forceActiveFocus(Qt.TabFocusReason)
    }
    function holds(item) {
        for (let at = item; at; at = at.parent) {
            if (at === panel.contentItem)
                return true
        }
        return false
    }
    // The rows of the body a person can move between, in order.
    function rows() {
        const found = []
        for (let i = 0; i < body.children.length; ++i) {
            const child = body.children[i]
            if (child.visible && child.enabled && child.focusPolicy !== undefined && child.focusPolicy !== Qt.NoFocus)
                found.push(child)
        }
        return found
    }
    function moveFocus(step) {
        const all = rows()
        const at = all.findIndex(row => row.activeFocus)
        const next = all[Math.max(0, Math.min(all.length - 1, at + step))]
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
    background: Rectangle {
        color: AppTheme.dialog
        border.color: AppTheme.dark ? AppTheme.outline : "transparent"
        radius: panel.asDialog ? 20 : 24
        Rectangle {
            visible: !panel.asDialog
            width: parent.width; height: 24
            anchors.bottom: parent.bottom
            color: parent.color
            // The sheet's outlined sides go on down to the window's edge.
            Rectangle { visible: AppTheme.dark; width: 1; height: parent.height; color: AppTheme.outline }
            Rectangle { visible: AppTheme.dark; anchors.right: parent.right; width: 1; height: parent.height; color: AppTheme.outline }
        }
    }
    // The tallest the panel may be; its body scrolls within what is left.
    readonly property real _tallest: parent ? (asDialog ? parent.height - 32 : parent.height * 0.85) : 600
    contentItem: Column {
        id: column
        spacing: 14
        Rectangle {
            id: handle
            visible: !panel.asDialog
            width: 36; height: 4; radius: 2
            color: AppTheme.outline
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            id: heading
            textFormat: Text.PlainText
            text: panel.title
            font.pixelSize: panel.asDialog ? 20 : 24
            font.weight: panel.asDialog ? Font.Bold : Font.Black
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        Flickable {
            // A short window leaves the body less room: it scrolls, and the
            // buttons below it stay in view.
            readonly property real room: panel._tallest - panel.topPadding - panel.bottomPadding - heading.height
                                         - actionRow.height - 2 * column.spacing
                                         - (handle.visible ? handle.height + column.spacing : 0)
            width: parent.width
            height: Math.max(48, Math.min(body.implicitHeight, room,
                                          panel.asDialog ? panel.maxBodyHeight : (panel.parent ? panel.parent.height * 0.6 : 400)))
            contentHeight: body.implicitHeight
            clip: true
            Column {
                id: body
                width: parent.width
                spacing: 10
                Keys.onUpPressed: panel.moveFocus(-1)
                Keys.onDownPressed: panel.moveFocus(1)
            }
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            spacing: 8
            AppButton {
                objectName: "panelClose"
                visible: panel.closeButton && panel.asDialog
                kind: "text"
                text: "关闭"
                onClicked: panel.close()
            }
        }
    }
}
