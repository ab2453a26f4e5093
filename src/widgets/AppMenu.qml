import QtQuick
import QtQuick.Controls
import Chengzhou

// A menu in the application's look: rounded, on the dialog colour, with its
// outline in the dark theme. Its items are AppMenuItems.
Menu {
    id: menu
    padding: 6
    // True from the turn after the menu is made. A Repeater of items should
    // wait for it: in a page built in slices, items made with the page reach
    // the menu out of order; made afterwards, they arrive in order.
    property bool filled: false
    // Put off through a member function: the engine drops such a call with
    // its object, where an inline function would run on a menu already gone.
    Component.onCompleted: Qt.callLater(_fill)
    function _fill() { filled = true }
    background: Rectangle {
        objectName: "menuBackground"
        implicitWidth: 160
        radius: 12
        color: AppTheme.dialog
        border.color: AppTheme.dark ? AppTheme.outline : AppTheme.outlineStrong
    }
}
