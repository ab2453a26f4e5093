import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Chengzhou

// Page chips with previous and next buttons; empty for a single page.
Item {
    id: root
    property int page: 1
    property int pageCount: 0
    property int total: -1
    property bool loading: false
    signal pageRequested(int page)

    readonly property int current: Math.max(1, Math.min(page, Math.max(pageCount, 1)))
    readonly property var chips: Metrics.pages(page, pageCount, Metrics.paginationWindow(width))

    visible: pageCount > 1
    implicitHeight: visible ? content.implicitHeight : 0

    // The tonal round previous and next buttons.
    component StepButton: IconButton {
        iconColor: AppTheme.accent
        implicitWidth: 40
        implicitHeight: 40
        background: Rectangle {
            radius: 20
            color: AppTheme.chipSelected
            opacity: parent.enabled ? 1 : 0.5
            FocusRing { shown: parent.parent.visualFocus; radius: 20 }
        }
    }

    Column {
        id: content
        width: parent.width
        spacing: 6
        Flow {
            id: flow
            spacing: 6
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, implicitRowWidth)
            property real implicitRowWidth: (root.chips.length + 2) * 52
            StepButton {
                objectName: "previousPage"
                iconName: "chevron_left"
                tip: "上一页"
                enabled: root.current >= 2 && !root.loading
                onClicked: root.pageRequested(root.current - 1)
            }
            Repeater {
                model: root.chips
                delegate: AppChip {
                    required property int modelData
                    objectName: "page-" + modelData
                    text: modelData
                    height: 40
                    // The page on screen is shown selected; pressing it again loads nothing.
                    selected: modelData === root.current
                    enabled: !root.loading && modelData !== root.current
                    onClicked: root.pageRequested(modelData)
                }
            }
            StepButton {
                objectName: "nextPage"
                iconName: "chevron_right"
                tip: "下一页"
                enabled: root.current < root.pageCount && !root.loading
                onClicked: root.pageRequested(root.current + 1)
            }
        }
        Text {
            objectName: "pageSummary"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.total < 0 ? root.current + " / " + root.pageCount
                                 : root.current + " / " + root.pageCount + " · 共" + root.total + "条"
            color: AppTheme.subtleText
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
        }
    }
}
