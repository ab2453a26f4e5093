import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Chengzhou

// Shown instead of the home screen when the service speaks another API version.
Page {
    id: screen
    objectName: "apiUpgradeScreen"
    required property PreferencesStore preferences
    required property UrlOpener opener
    property int clientApiVersion
    property int serverApiVersion
    property string serverVersion
    // The service is being checked again after "重新检测服务".
    property bool checking: false
    signal retry()

    background: Rectangle { color: AppTheme.page }
    header: Rectangle {
        implicitHeight: 56
        color: AppTheme.page
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "需要升级客户端"
            font.pixelSize: 18
            font.bold: true
            font.family: AppTheme.fontFamily
            color: AppTheme.text
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppTheme.outline }
    }
    ApiUpgradeState { id: upgrade; preferences: screen.preferences; opener: screen.opener }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        ColumnLayout {
            id: column
            width: Math.min(620, screen.width - 48)
            x: (screen.width - width) / 2
            y: 24
            spacing: 0
            Icon { name: "system_update"; size: 54; color: AppTheme.accent; Layout.alignment: Qt.AlignHCenter }
            Item { Layout.preferredHeight: 18 }
            Label { textFormat: Text.PlainText; text: "服务 API 已升级"; font.pixelSize: 24; font.bold: true; font.family: AppTheme.fontFamily; color: AppTheme.text; Layout.alignment: Qt.AlignHCenter }
            Item { Layout.preferredHeight: 12 }
            Label {
                objectName: "versionLine"
                textFormat: Text.PlainText
                text: upgrade.versionLine(screen.clientApiVersion, screen.serverApiVersion)
                wrapMode: Text.Wrap; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; font.family: AppTheme.fontFamily
                color: AppTheme.text
            }
            Label {
                objectName: "serverVersionLine"
                textFormat: Text.PlainText
                visible: screen.serverVersion.length > 0
                Layout.topMargin: 6
                text: "服务器版本：" + screen.serverVersion
                Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; font.family: AppTheme.fontFamily
                color: AppTheme.text
            }
            Item { Layout.preferredHeight: 12 }
            Label {
                textFormat: Text.PlainText
                text: "这属于接口结构兼容性升级，不是普通节点故障。旧 API 可能已经或即将停止服务，请安装支持新 API 的客户端版本。"
                wrapMode: Text.Wrap; Layout.fillWidth: true; color: AppTheme.subtleText; font.family: AppTheme.fontFamily
            }
            Item { Layout.preferredHeight: 20 }
            AppButton {
                objectName: "releaseButton"
                visible: upgrade.loaded && upgrade.releasePage.length > 0
                text: "打开发布页"
                iconName: "open_in_new"
                Layout.alignment: Qt.AlignHCenter
                onClicked: upgrade.open(upgrade.releasePage)
            }
            AppButton {
                objectName: "supportButton"
                visible: upgrade.loaded && upgrade.support.length > 0
                text: "联系技术支持"
                iconName: "support_agent"
                kind: "text"
                Layout.topMargin: 10
                Layout.alignment: Qt.AlignHCenter
                onClicked: upgrade.open(upgrade.support)
            }
            AppButton {
                objectName: "retryButton"
                text: "重新检测服务"
                kind: "text"
                busy: screen.checking
                enabled: !screen.checking
                Layout.topMargin: 10
                Layout.alignment: Qt.AlignHCenter
                onClicked: screen.retry()
            }
        }
    }
}
