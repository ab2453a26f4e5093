import QtQuick
import QtQuick.Controls
import Chengzhou

// A menu in the application's look: rounded, on the dialog colour, with its
// outline in the dark theme. Its items are AppMenuItems.
Menu {
    id: menu
    padding: 6
    background: Rectangle {
        objectName: "menuBackground"
        implicitWidth: 160
        radius: 12
        color: AppTheme.dialog
        border.color: AppTheme.dark ? AppTheme.outline : AppTheme.outlineStrong
    }
}
