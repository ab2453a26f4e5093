import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Chengzhou

// The settings destination: status bar, ten tiles and the panels they open.
Item {
    id: settings
    required property SettingsState state
    required property bool catalogueLoading
    required property StreamingApp app
    readonly property bool wideTiles: Metrics.settingsWide(width)

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 60
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: column
            x: 20; y: 20
            width: settings.width - 40
            spacing: 14
            Text { textFormat: Text.PlainText; text: "设置"; font.pixelSize: 28; font.weight: Font.Black; font.family: AppTheme.fontFamily; color: AppTheme.text }
            Rectangle {
                objectName: "settingsStatus"
                width: parent.width
                height: 48
                radius: 14
                color: AppTheme.surfaceHigh
                border.color: AppTheme.outline
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 14
                    spacing: 10
                    ProgressRing { objectName: "statusRing"; size: 18; visible: settings.state.busy; anchors.verticalCenter: parent.verticalCenter }
                    Icon { visible: !settings.state.busy; name: "info"; size: 20; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text { textFormat: Text.PlainText; text: settings.state.status; font.family: AppTheme.fontFamily; color: AppTheme.text; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            GridLayout {
                width: parent.width
                // Three columns at least when wide, more as the window widens,
                // so that the tiles use the whole width without growing huge.
                columns: settings.wideTiles ? Math.max(3, Math.floor((width + columnSpacing) / (220 + columnSpacing))) : 2
                columnSpacing: 10
                rowSpacing: 10
                Repeater {
                    model: settings.state.tiles
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        readonly property bool active: settings.state.tileEnabled[modelData.key] === true
                        Layout.fillWidth: true
                        Layout.preferredHeight: width / (settings.wideTiles ? 1.55 : 1.25)
                        radius: 16
                        color: AppTheme.surface
                        border.color: AppTheme.outline
                        objectName: "tile-" + modelData.key
                        activeFocusOnTab: active
                        Keys.onReturnPressed: settings.activate(modelData.key)
                        Keys.onEnterPressed: settings.activate(modelData.key)
                        Keys.onSpacePressed: settings.activate(modelData.key)
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: hover.pressed ? AppTheme.pressTint : AppTheme.hoverTint
                            visible: tile.active && hover.containsMouse
                        }
                        FocusRing { shown: tile.activeFocus; radius: parent.radius }
                        Column {
                            anchors.centerIn: parent
                            spacing: 12
                            Item {
                                width: 34; height: 34
                                anchors.horizontalCenter: parent.horizontalCenter
                                Icon { anchors.fill: parent; name: tile.modelData.icon; size: 34; color: AppTheme.accent }
                                Rectangle {
                                    visible: tile.modelData.key === "update" && settings.state.updateNotice.attention
                                    width: 9; height: 9; radius: 4.5; color: AppTheme.error
                                    x: parent.width + 5 - width; y: -4
                                }
                            }
                            Text { textFormat: Text.PlainText; text: tile.modelData.label; font.bold: true; font.family: AppTheme.fontFamily; color: AppTheme.text; anchors.horizontalCenter: parent.horizontalCenter }
                        }
                        MouseArea {
                            id: hover
                            anchors.fill: parent
                            hoverEnabled: true
                            enabled: tile.active
                            cursorShape: tile.active ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: settings.activate(tile.modelData.key)
                        }
                    }
                }
            }
            // Playback: the one switch, a row of its own below the tiles.
            Rectangle {
                id: autoNextRow
                objectName: "autoPlayNextRow"
                width: parent.width
                height: 56
                radius: 16
                color: AppTheme.surface
                border.color: AppTheme.outline
                activeFocusOnTab: true
                Keys.onSpacePressed: toggle()
                Keys.onReturnPressed: toggle()
                Keys.onEnterPressed: toggle()
                function toggle() { settings.state.autoPlayNext = !settings.state.autoPlayNext }
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: autoNextHover.pressed ? AppTheme.pressTint : AppTheme.hoverTint
                    visible: autoNextHover.containsMouse
                }
                FocusRing { shown: autoNextRow.activeFocus; radius: parent.radius }
                Row {
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    spacing: 12
                    Icon { name: "skip_next"; size: 24; color: AppTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { textFormat: Text.PlainText; text: "自动播放下一集"; font.bold: true; font.family: AppTheme.fontFamily; color: AppTheme.text }
                        Text {
                            textFormat: Text.PlainText
                            text: "一集播完后倒数 5 秒接着播放"
                            font.pixelSize: 12
                            font.family: AppTheme.fontFamily
                            color: AppTheme.subtleText
                        }
                    }
                }
                MouseArea {
                    id: autoNextHover
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: autoNextRow.toggle()
                }
                Switch {
                    objectName: "autoPlayNextSwitch"
                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    checkable: false
                    checked: settings.state.autoPlayNext
                    focusPolicy: Qt.NoFocus
                    Material.accent: AppTheme.accent
                    onClicked: autoNextRow.toggle()
                }
            }
            Text {
                objectName: "settingsVersionLabel"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: settings.state.versionLabel
                font.pixelSize: 12
                color: AppTheme.subtleText
                font.family: AppTheme.fontFamily
            }
        }
    }

    function activate(key) {
        switch (key) {
        case "recovery": recoveryPanel.open(); break
        case "discover": state.discoverAvailableServices(); break
        case "support": state.openExternal(state.supportUrl); break
        case "pages": pagesPanel.open(); break
        case "cache": cacheConfirm.open(); break
        case "sync": syncPanel.open(); break
        case "appearance": appearancePanel.open(); break
        case "update": updatePanel.open(); break
        case "about": aboutPanel.open(); break
        case "more": moreNodes.openFor(); break
        }
    }

    NodeDialog { id: moreNodes; state: settings.state; catalogueLoading: settings.catalogueLoading }
    SyncPanel { id: syncPanel; sync: settings.app.sync }

    component DownloadButtons: Column {
        width: parent ? parent.width : 300
        spacing: 8
        Text {
            textFormat: Text.PlainText
            visible: settings.state.updateNotice.downloadLinks.length === 0
            text: "下载页配置异常"
            color: AppTheme.error
            font.family: AppTheme.fontFamily
        }
        Repeater {
            model: settings.state.updateNotice.downloadLinks
            delegate: AppButton {
                required property string modelData
                required property int index
                width: parent.width
                text: index === 0 ? "打开下载页" : "备用下载页 " + (index + 1)
                iconName: "open_in_new"
                kind: index === 0 ? "filled" : "outlined"
                onClicked: settings.state.openExternal(modelData)
            }
        }
    }

    AdaptivePanel {
        id: recoveryPanel
        objectName: "recoveryPanel"
        title: "恢复服务"
        property string message
        onAboutToShow: message = ""
        // The code typed is not kept once the panel is gone.
        onClosed: codeField.text = ""
        Text { textFormat: Text.PlainText; text: "没有恢复码？打开下载页获取。"; font.family: AppTheme.fontFamily; color: AppTheme.text }
        DownloadButtons {}
        TextArea {
            id: codeField
            objectName: "recoveryCode"
            width: parent.width
            placeholderText: "粘贴恢复码"
            wrapMode: TextEdit.WrapAnywhere
            height: Math.max(90, Math.min(150, implicitHeight))
            font.family: AppTheme.fontFamily
            color: AppTheme.text
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12
            background: Rectangle {
                radius: 16
                color: AppTheme.surface
                border.width: codeField.activeFocus ? 1.3 : 1
                border.color: codeField.activeFocus ? AppTheme.accent : AppTheme.inputBorder
            }
        }
        // Busy for as long as an import runs, also when the panel is
        // closed and opened again meanwhile.
        AppButton {
            objectName: "recoveryButton"
            width: parent.width
            busy: settings.state.recovering
            enabled: !settings.state.recovering
            text: settings.state.recovering ? "恢复中…" : "恢复服务"
            onClicked: {
                if (codeField.text.trim().length === 0) {
                    recoveryPanel.message = "请先粘贴恢复码"
                    return
                }
                recoveryPanel.message = ""
                settings.state.importRecoveryCode(codeField.text)
            }
        }
        Text {
            objectName: "recoveryMessage"
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            visible: recoveryPanel.message.length > 0
            text: recoveryPanel.message
            color: AppTheme.error
            font.family: AppTheme.fontFamily
        }
        Connections {
            target: settings.state
            function onRecoveryFinished(ok) {
                if (ok) {
                    recoveryPanel.close()
                    // The panel is gone and the start-up that follows writes
                    // the status line again: the window says it.
                    const window = settings.Window.window
                    if (window && window.showMessage)
                        window.showMessage("恢复成功")
                } else if (recoveryPanel.opened) {
                    recoveryPanel.message = "恢复失败，请检查恢复码"
                }
            }
        }
    }

    AdaptivePanel {
        id: pagesPanel
        objectName: "pagesPanel"
        title: "发布页"
        bodySpacing: 2
        Text { textFormat: Text.PlainText; visible: settings.state.releasePages.length === 0; text: "暂无可用发布页"; font.family: AppTheme.fontFamily; color: AppTheme.text }
        Repeater {
            model: settings.state.releasePages
            delegate: ChoiceRow {
                required property string modelData
                required property int index
                width: parent.width
                iconName: "public"
                text: "网址" + (index + 1)
                subtitle: modelData
                trailingIcon: "open_in_new"
                onClicked: settings.state.openExternal(modelData)
            }
        }
    }

    AdaptivePanel {
        id: cacheConfirm
        objectName: "cacheConfirm"
        title: "清理缓存？"
        dialogOnly: true
        // Wide enough for the second sentence on one line.
        maxWidth: 460
        closeButton: false
        Text {
            objectName: "cacheConfirmText"
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 15
            lineHeight: 1.2
            color: AppTheme.text
            text: "将清理图片和临时文件，可以释放部分存储空间。\n\n不会删除收藏、观看历史、恢复服务信息或其它个人设置。"
        }
        actions: [
            AppButton { objectName: "cacheCancelButton"; kind: "text"; text: "取消"; onClicked: cacheConfirm.close() },
            AppButton {
                objectName: "cacheConfirmButton"
                kind: "filled"
                text: "清理"
                onClicked: {
                    cacheConfirm.close()
                    if (!settings.state.busy)
                        settings.state.clearNonCoreCache()
                }
            }
        ]
    }

    AdaptivePanel {
        id: appearancePanel
        objectName: "appearancePanel"
        title: "外观设置"
        bodySpacing: 2
        Repeater {
            model: [{ mode: 0, label: "跟随系统", icon: "brightness_auto" }, { mode: 2, label: "深色模式", icon: "dark_mode" },
                    { mode: 1, label: "浅色模式", icon: "light_mode" }]
            delegate: ChoiceRow {
                required property var modelData
                width: parent.width
                iconName: modelData.icon
                text: modelData.label
                chosen: settings.app.themeMode === modelData.mode
                onClicked: { settings.app.setThemeMode(modelData.mode); appearancePanel.close() }
            }
        }
    }

    AdaptivePanel {
        id: updatePanel
        title: "客户端更新"
        Text { textFormat: Text.PlainText; text: settings.state.updateNotice.attention ? "有新版可用" : "检查客户端下载"; font.pixelSize: 18; font.bold: true; font.family: AppTheme.fontFamily; color: AppTheme.text }
        Text { textFormat: Text.PlainText; text: settings.state.updateNotice.attention ? "建议下载新版。" : "可前往下载页查看最新版本。"; font.family: AppTheme.fontFamily; color: AppTheme.subtleText }
        DownloadButtons {}
    }

    AdaptivePanel {
        id: aboutPanel
        objectName: "aboutPanel"
        title: "关于应用"
        // The program's own version, whether or not a version check went through.
        property string heading
        onAboutToShow: heading = settings.state.applicationTitle()
        Text { objectName: "aboutHeading"; textFormat: Text.PlainText; text: aboutPanel.heading; font.pixelSize: 18; font.bold: true; font.family: AppTheme.fontFamily; color: AppTheme.text }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            text: "浏览与观看影视片库的桌面客户端"
            font.family: AppTheme.fontFamily
            color: AppTheme.subtleText
        }
        // The log a person can send with a problem.
        ChoiceRow {
            objectName: "openLogFolder"
            width: parent.width
            iconName: "folder_open"
            text: "打开日志文件夹"
            subtitle: settings.app.logFolder
            onClicked: settings.app.opener.openFolder(settings.app.logFolder)
        }
    }
}
