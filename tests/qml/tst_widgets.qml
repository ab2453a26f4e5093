import QtQuick
import QtTest
import QtQuick.Controls
import Chengzhou

// What only the views decide: texts, enabled states and which parts exist.
TestCase {
    id: testCase
    name: "Widgets"
    width: 1100
    height: 800
    visible: true
    when: windowShown

    Component { id: paginationComponent; StreamingPagination { width: 1000 } }
    Component { id: cardComponent; VideoCard { width: 300; height: 240 } }
    Component { id: upgradeComponent; ApiUpgradeScreen { width: 800; height: 700; preferences: testPreferences; opener: testOpener } }
    Component { id: bannersComponent; AdBannerPair {} }
    Component { id: overlayComponent; AdPlayerOverlay { width: 800; height: 450 } }
    SignalSpy { id: overlaySpy; signalName: "imageError" }
    SignalSpy { id: clickSpy; signalName: "clicked" }
    SignalSpy { id: closeSpy; signalName: "closed" }
    Component { id: adCardComponent; AdPosterGridCard { width: 200; height: 240 } }
    Component {
        id: cardOnPage
        Rectangle {
            property alias card: card
            width: 320; height: 260
            color: AppTheme.page
            VideoCard { id: card; x: 10; y: 10; width: 300; height: 240; name: "片名"; image: "" }
        }
    }

    function test_paginationShowsOnlyForSeveralPages_data() {
        return [{ tag: "none", count: 0, shown: false }, { tag: "one", count: 1, shown: false },
                { tag: "three", count: 3, shown: true }]
    }
    function test_paginationShowsOnlyForSeveralPages(data) {
        const bar = createTemporaryObject(paginationComponent, testCase, { page: 1, pageCount: data.count, total: 5 })
        compare(bar.visible, data.shown)
        compare(bar.implicitHeight > 0, data.shown)
    }

    function test_paginationButtonsAndChips() {
        const bar = createTemporaryObject(paginationComponent, testCase, { page: 1, pageCount: 3, total: 70 })
        const previous = findChild(bar, "previousPage")
        const next = findChild(bar, "nextPage")
        verify(!previous.enabled)
        verify(next.enabled)
        verify(findChild(bar, "page-1") && findChild(bar, "page-3"))
        verify(!findChild(bar, "page-1").enabled)  // the current page
        verify(findChild(bar, "page-2").enabled)
        compare(findChild(bar, "pageSummary").text, "1 / 3 · 共70条")

        bar.page = 3
        verify(previous.enabled)
        verify(!next.enabled)
        bar.loading = true
        verify(!previous.enabled)
        verify(!findChild(bar, "page-2").enabled)

        bar.total = -1
        compare(findChild(bar, "pageSummary").text, "3 / 3")
        let asked = -1
        bar.loading = false
        bar.pageRequested.connect(p => asked = p)
        mouseClick(findChild(bar, "page-2"))
        compare(asked, 2)
    }

    function test_cardBadges_data() {
        return [{ tag: "none", pid: 0, duration: "", cloud: false, clock: false },
                { tag: "blank duration", pid: 0, duration: "   ", cloud: false, clock: false },
                { tag: "both", pid: 3, duration: " HD ", cloud: true, clock: true }]
    }
    function test_cardBadges(data) {
        const card = createTemporaryObject(cardComponent, testCase, { name: "片名", videoType: "电影", pid: data.pid,
                                                                       duration: data.duration, image: "" })
        compare(findChild(card, "pidBadge").visible, data.cloud)
        compare(findChild(card, "durationBadge").visible, data.clock)
        if (data.cloud)
            compare(findChild(card, "pidBadge").label, "云播3")
        if (data.clock)
            compare(findChild(card, "durationBadge").label, "HD")
    }

    // The poster is cut to the card's rounded shape in both themes: the
    // card's corner shows the page, not the picture.
    function test_cardCornersAreRound_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_cardCornersAreRound(data) {
        AppTheme.dark = data.dark
        const holder = createTemporaryObject(cardOnPage, testCase)
        waitForRendering(holder)
        wait(300) // the fallback picture decodes
        const image = grabImage(holder)
        const page = AppTheme.page
        const corner = image.pixel(11, 11)
        verify(Qt.colorEqual(corner, page), "corner " + corner + " page " + page)
        const poster = image.pixel(160, 80)
        verify(!Qt.colorEqual(poster, page), "poster " + poster)
        AppTheme.dark = false
    }

    // A change of theme fades every colour for 200 ms, from where it is.
    function test_aThemeChangeFades() {
        AppTheme.transitionMs = 200
        AppTheme.dark = true
        verify(AppTheme.changing)
        tryVerify(() => !Qt.colorEqual(AppTheme.page, "#07111F") && !Qt.colorEqual(AppTheme.page, "#FFFFFF"), 2000,
                  "a colour between the two themes")
        tryCompare(AppTheme, "changing", false, 2000)
        verify(Qt.colorEqual(AppTheme.page, "#07111F"), AppTheme.page)
        verify(Qt.colorEqual(AppTheme.outline, "#253B58"), AppTheme.outline)
        AppTheme.dark = false
        tryCompare(AppTheme, "changing", false, 2000)
        verify(Qt.colorEqual(AppTheme.page, "#FFFFFF"), AppTheme.page)
        AppTheme.transitionMs = 0
    }

    // The outline keeps following the theme after the pointer has been over
    // the card.
    function test_cardOutlineFollowsTheTheme() {
        const holder = createTemporaryObject(cardOnPage, testCase)
        const outline = findChild(holder.card, "cardOutline")
        mouseMove(holder.card, 100, 100)
        compare(outline.border.color, AppTheme.accent)
        mouseMove(holder, 2, 2)
        compare(outline.border.color, AppTheme.outline)
        AppTheme.dark = true
        compare(outline.border.color, AppTheme.outline)
        compare(outline.border.color, Qt.color("#253B58"))
        AppTheme.dark = false
    }

    Component { id: themedChip; AppChip { text: "3"; iconName: "play_circle" } }
    SignalSpy { id: chipSpy; signalName: "clicked" }
    // Chips in the dark theme: background, selected tint and border as the
    // theme says; the selected one's text reads at 4.5:1 or better on its
    // tint over the page. The light theme keeps its filled chip. A chip is
    // pressed by mouse and by keyboard.
    function test_chipsFollowTheTheme_data() {
        return [{ tag: "dark", dark: true, fill: "#0D1A2B", selectedFill: "#33168CFF", border: "#253B58" },
                { tag: "light", dark: false, fill: "#F1F4F8", selectedFill: AppTheme.accent, border: "" }]
    }
    function test_chipsFollowTheTheme(data) {
        const wasDark = AppTheme.dark
        AppTheme.dark = data.dark
        const chip = createTemporaryObject(themedChip, testCase)
        const back = chip.background
        compare(back.color, Qt.color(data.fill))
        if (data.border.length > 0)
            compare(back.border.color, Qt.color(data.border))
        chip.selected = true
        compare(back.color, Qt.color(data.selectedFill))
        if (data.border.length > 0) {
            compare(back.border.color, Qt.color(data.border))
            compare(back.border.width, 1)
        }
        // The text on what the eye sees: the tint laid over the page.
        const tint = back.color, page = AppTheme.page
        const seen = Qt.rgba(tint.r * tint.a + page.r * (1 - tint.a), tint.g * tint.a + page.g * (1 - tint.a),
                             tint.b * tint.a + page.b * (1 - tint.a), 1)
        const lum = c => {
            const f = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b)
        }
        const ink = findChild(chip, "chipText").color
        const a = lum(ink), b = lum(seen)
        const contrast = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
        if (data.dark)
            verify(contrast >= 4.5, "contrast " + contrast)
        chipSpy.target = chip
        chipSpy.clear()
        mouseClick(chip)
        chip.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(chipSpy.count, 2)
        AppTheme.dark = wasDark
    }

    function test_upgradeScreenTexts() {
        const screen = createTemporaryObject(upgradeComponent, testCase, { clientApiVersion: 1, serverApiVersion: 2,
                                                                           serverVersion: "" })
        compare(findChild(screen, "versionLine").text, "当前客户端使用 API v1，服务器使用 API v2。")
        verify(!findChild(screen, "serverVersionLine").visible)
        // Nothing stored: only the retry is offered.
        verify(!findChild(screen, "releaseButton").visible)
        verify(!findChild(screen, "supportButton").visible)
        verify(findChild(screen, "retryButton").visible)
        screen.serverVersion = "2.1"
        verify(findChild(screen, "serverVersionLine").visible)
        compare(findChild(screen, "serverVersionLine").text, "服务器版本：2.1")
    }

    // "联系技术支持" is a text button below the filled "打开发布页"; each opens
    // its address, by mouse and by keyboard.
    Component {
        id: configuredUpgrade
        ApiUpgradeScreen { width: 800; height: 700; preferences: testConfigured.preferences; opener: testConfigured.opener }
    }
    function test_upgradeScreenOffersThePagesStored() {
        const screen = createTemporaryObject(configuredUpgrade, testCase, { clientApiVersion: 1, serverApiVersion: 2 })
        const release = findChild(screen, "releaseButton")
        const support = findChild(screen, "supportButton")
        tryVerify(() => release.visible && support.visible)
        compare(release.kind, "filled")
        compare(support.kind, "text")
        const before = testConfigured.opened().length
        mouseClick(support)
        compare(testConfigured.opened().slice(before), ["https://help.example/"])
        support.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        mouseClick(release)
        compare(testConfigured.opened().slice(before), ["https://help.example/", "https://help.example/", "https://release.example/"])
    }

    // The required-update dialog is a dialog in every width; its one button
    // shows the open-in-new icon only when it opens a page, and answers the
    // mouse and the keyboard.
    Component {
        id: requiredUpdate
        RequiredUpdateDialog { text: "当前版本：1.0.0\n最新版本：9.1" }
    }
    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    function test_requiredUpdateDialog_data() {
        return [{ tag: "opens a page, wide", opensPage: true, label: "打开下载页", width: 1100 },
                { tag: "only closes, narrow", opensPage: false, label: "知道了", width: 480 }]
    }
    function test_requiredUpdateDialog(data) {
        const window = testCase.Window.window
        const width = window.width
        window.width = data.width
        tryCompare(Overlay.overlay, "width", data.width)
        const dialog = createTemporaryObject(requiredUpdate, testCase, { opensPage: data.opensPage, actionLabel: data.label })
        acceptedSpy.target = dialog
        acceptedSpy.clear()
        dialog.open()
        tryCompare(dialog, "opened", true)
        verify(dialog.asDialog)
        const button = findChild(dialog.contentItem, "requiredUpdateAction")
        compare(button.text, data.label)
        compare(button.iconName, data.opensPage ? "open_in_new" : "")
        // A click beside it does not close it.
        mouseClick(testCase, 5, 5)
        verify(dialog.opened)
        mouseClick(button)
        compare(acceptedSpy.count, 1)
        button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(acceptedSpy.count, 2)
        dialog.close()
        window.width = width
    }

    function test_bannersSideBySideFrom700() {
        const two = [{ index: 0, image: "" }, { index: 1, image: "" }]
        const pair = createTemporaryObject(bannersComponent, testCase, { banners: two, width: 699 })
        verify(!pair.sideBySide)
        pair.width = 700
        verify(pair.sideBySide)
        pair.banners = [{ index: 0, image: "" }]
        verify(!pair.sideBySide)
        pair.banners = []
        verify(!pair.visible)
    }

    function test_playerOverlayFitsAndReportsABrokenPicture() {
        // The logo is square: it fits 0.72 of the height, under 420.
        const shown = createTemporaryObject(overlayComponent, testCase, { imageSource: "qrc:/assets/logo.png",
                                                                           closable: true, badgeText: "广告 7s" })
        tryVerify(() => shown.shown)
        const image = findChild(shown, "overlayImage")
        compare(image.height, 324)
        compare(image.width, 324)
        const badge = findChild(shown, "overlayBadge")
        compare(badge.y, image.y + image.height)
        compare(badge.x + badge.width, image.x + image.width)
        const close = findChild(shown, "closeAd")
        verify(close.visible)
        compare(close.x + close.width, image.x + image.width + 10)
        compare(close.y, image.y - 10)

        // The whole advertisement opens it, the badge too; the close button
        // only closes.
        clickSpy.target = shown
        closeSpy.target = shown
        clickSpy.clear()
        closeSpy.clear()
        mouseClick(image, 5, 5)
        mouseClick(badge, badge.width / 2, badge.height / 2)
        compare(clickSpy.count, 2)
        mouseClick(close, close.width / 2, close.height / 2)
        compare(closeSpy.count, 1)
        compare(clickSpy.count, 2)

        // A picture that cannot be shown hides the overlay and says so once.
        const broken = createTemporaryObject(overlayComponent, testCase, { imageSource: "file:///no/such/picture.png" })
        overlaySpy.target = broken
        overlaySpy.clear()
        tryCompare(overlaySpy, "count", 1)
        verify(!broken.shown)
        verify(!findChild(broken, "closeAd").visible)
        wait(50)
        compare(overlaySpy.count, 1)
    }

    function test_aPosterAdvertisementThatCannotBeDecodedLeavesAnEmptyCell() {
        const good = createTemporaryObject(adCardComponent, testCase, { imageSource: "qrc:/assets/logo.png" })
        tryCompare(findChild(good, "adPicture"), "status", Image.Ready)
        verify(good.visible)
        const broken = createTemporaryObject(adCardComponent, testCase, { imageSource: "file:///no/such/picture.png" })
        tryCompare(findChild(broken, "adPicture"), "status", Image.Error)
        verify(!broken.visible)
    }

    // "猜你喜欢" with the poster advertisement in the second cell: shown, it
    // keeps its cell and opens by mouse and by keyboard; gone, the videos
    // after it close up.
    Component {
        id: likesComponent
        RelatedVideos {
            width: 700
            portrait: false
            likes: [0, 1, 2].map(i => ({ ad: false, index: i, name: "相关" + i, image: "", type: "电影", pid: 0, duration: "" }))
                   .reduce((cells, video, i) => i === 1 ? cells.concat([{ ad: true }, video]) : cells.concat([video]), [])
        }
    }
    SignalSpy { id: adChosenSpy; signalName: "adChosen" }
    function test_relatedVideosCloseUpOverAGoneAdvertisement_data() {
        return [{ tag: "shown", image: "qrc:/assets/logo.png", place: 2 },
                { tag: "gone", image: "file:///no/such/picture.png", place: 1 }]
    }
    function test_relatedVideosCloseUpOverAGoneAdvertisement(data) {
        const likes = createTemporaryObject(likesComponent, testCase, { adImage: data.image })
        const grid = findChild(likes, "likesGrid")
        const cells = Array.from(grid.children).filter(c => c.modelData !== undefined)
        compare(cells.length, 4)
        const ad = findChild(likes, "likesAd")
        tryCompare(findChild(ad, "adPicture"), "status", data.place === 2 ? Image.Ready : Image.Error)
        tryCompare(cells[1], "visible", data.place === 2)
        waitForRendering(likes)
        // The second video sits where the advertisement's cell would be when it is gone.
        compare(cells[2].x, data.place * (cells[0].width + 10))
        compare(cells[2].y, 0)
        if (data.place === 2) {
            adChosenSpy.target = likes
            adChosenSpy.clear()
            mouseClick(ad)
            ad.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(adChosenSpy.count, 2)
        }
    }

    // In a font whose digits differ in width, a clock's text keeps its width
    // as it counts, its digits in equal cells.
    Component { id: tabularComponent; TabularText { font.family: "Noto Serif CJK SC"; font.pixelSize: 14 } }
    Component { id: plainComponent; Text { font.family: "Noto Serif CJK SC"; font.pixelSize: 14 } }
    function test_aClockKeepsItsWidthAsItCounts() {
        const plain = createTemporaryObject(plainComponent, testCase, { text: "0:11 / 0:12" })
        const before = plain.implicitWidth
        plain.text = "0:00 / 0:12"
        verify(Math.abs(plain.implicitWidth - before) > 2, "the font draws 1 narrower than 0")
        const clock = createTemporaryObject(tabularComponent, testCase, { text: "0:11 / 0:12" })
        const width = clock.width
        verify(width > 0)
        for (const text of ["0:00 / 0:12", "0:88 / 0:12", "1:01 / 0:12"]) {
            clock.text = text
            compare(clock.width, width, text)
        }
    }

    Component { id: textListComponent; AdTextList { width: 300 } }
    Component { id: chipComponent; AppChip {} }

    // Catalogue and advertisement text is shown as typed: markup in it is
    // neither drawn nor followed to the address it names.
    function test_outsideTextIsPlain() {
        const markup = "好片<img src=\"" + markupProbe.image + "\"><b>粗</b>&amp;"
        const card = createTemporaryObject(cardComponent, testCase, { name: markup, videoType: markup })
        const lines = createTemporaryObject(textListComponent, testCase, { lines: [markup] })
        const chip = createTemporaryObject(chipComponent, testCase, { text: markup })
        wait(500)
        compare(markupProbe.hits(), 0)
        const name = findChild(card, "cardName")
        compare(name.text, markup)
        compare(name.textFormat, Text.PlainText)
        verify(lines.visible)
        verify(chip.implicitWidth > 0)
    }

    // A catalogue's remark can be a sentence: its badge stays on the poster.
    function test_aLongRemarkStaysOnThePoster() {
        const card = createTemporaryObject(cardComponent, testCase, { name: "片名", pid: 3, image: "",
                                                                       duration: "更新至第120集 HD中字 国语 粤语 双语字幕 抢先版".repeat(3) })
        for (const badgeName of ["durationBadge", "pidBadge"]) {
            const badge = findChild(card, badgeName)
            const poster = badge.parent
            const left = badge.mapToItem(poster, 0, 0).x
            verify(left >= 0, badgeName + " starts at " + left)
            verify(left + badge.width <= poster.width, badgeName + " ends at " + (left + badge.width))
        }
    }

    Component { id: buttonComponent; AppButton { text: "提交" } }

    // Keyboard focus shows on a chip or button filled with the accent as well
    // as on an outlined one: a white ring inside the filled shape.
    function test_focusShowsOnFilledShapes_data() {
        return [
            { tag: "selected chip", component: chipComponent, props: { text: "当前来源", selected: true }, onFill: true },
            { tag: "plain chip", component: chipComponent, props: { text: "电影" }, onFill: false },
            { tag: "filled button", component: buttonComponent, props: {}, onFill: true },
            { tag: "outlined button", component: buttonComponent, props: { kind: "outlined" }, onFill: false },
        ]
    }
    function test_focusShowsOnFilledShapes(data) {
        const item = createTemporaryObject(data.component, testCase, data.props)
        item.forceActiveFocus(Qt.TabFocusReason)
        verify(item.visualFocus)
        const inner = findChild(item, "focusRingOnFill")
        compare(inner.visible, data.onFill)
        waitForRendering(item)
        const image = grabImage(item)
        // Across the ring, 4 px in from the left edge, halfway down.
        const ring = image.pixel(4, Math.floor(item.height / 2))
        if (data.onFill)
            verify(ring.r > 0.9 && ring.g > 0.9 && ring.b > 0.9, "the ring reads " + ring)
        else
            verify(!(ring.r > 0.9 && ring.g > 0.9 && ring.b > 0.9), "no white ring: " + ring)
    }

    Component {
        id: reportHost
        Item {
            width: 800; height: 600
            property alias dialog: dialog
            property alias opener: opener
            AppButton { id: opener; objectName: "reportButton"; text: "报错"; onClicked: dialog.open() }
            ReportDialog { id: dialog; choices: ["无法播放", "卡顿", "音画不同步"] }
        }
    }
    SignalSpy { id: submittedSpy; signalName: "submitted" }

    // A panel takes the keyboard when it opens (its first row), the arrows
    // move between its rows (a choice follows), Tab reaches its buttons, and
    // the button that opened it has the keyboard again once it closes.
    function test_aPanelTakesTheKeyboardAndGivesItBack() {
        const host = createTemporaryObject(reportHost, testCase)
        const dialog = host.dialog
        submittedSpy.target = dialog
        submittedSpy.clear()
        for (const close of ["escape", "submit"]) {
            host.opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(dialog, "opened", true)
            const row = i => findChild(dialog.contentItem, "reportChoice-" + i)
            verify(row(0).activeFocus)
            keyClick(Qt.Key_Down)
            verify(row(1).activeFocus)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down) // the last row stays
            verify(row(2).activeFocus)
            compare(dialog.choice, 2)
            keyClick(Qt.Key_Up)
            compare(dialog.choice, 1)
            if (close === "escape") {
                keyClick(Qt.Key_Escape)
            } else {
                // The choices are one Tab stop: the next is "取消".
                keyClick(Qt.Key_Tab)
                compare(dialog.contentItem.Window.activeFocusItem.objectName, "reportCancel")
                keyClick(Qt.Key_Tab)
                compare(dialog.contentItem.Window.activeFocusItem.objectName, "reportSubmit")
                keyClick(Qt.Key_Return)
            }
            tryCompare(dialog, "visible", false)
            verify(host.opener.activeFocus, close)
        }
        compare(submittedSpy.count, 1)
        compare(submittedSpy.signalArguments[0][0], "卡顿")
    }

    Component {
        id: menuHost
        Item {
            width: 400; height: 400
            property alias menu: menu
            AppMenu {
                id: menu
                AppMenuItem { objectName: "plainItem"; text: "1.0x" }
                AppMenuItem { objectName: "currentItem"; text: "1.5x"; current: true }
            }
        }
    }

    function luminance(c) {
        const channel = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    // Menus are drawn in the theme: rounded, on the dialog colour, the
    // current item marked in an accent that reads at 4.5:1 or better.
    function test_menusFollowTheTheme_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_menusFollowTheTheme(data) {
        const wasDark = AppTheme.dark
        AppTheme.dark = data.dark
        const host = createTemporaryObject(menuHost, testCase)
        host.menu.open()
        tryCompare(host.menu, "opened", true)
        const background = host.menu.background
        verify(background.radius >= 8)
        compare(background.color, AppTheme.dialog)
        const current = findChild(host.menu.contentItem, "currentItem")
        const plain = findChild(host.menu.contentItem, "plainItem")
        const currentText = findChild(current, "menuItemText")
        const plainText = findChild(plain, "menuItemText")
        compare(currentText.color, AppTheme.accentText)
        compare(plainText.color, AppTheme.text)
        verify(contrast(currentText.color, background.color) >= 4.5,
               "current item " + contrast(currentText.color, background.color).toFixed(2) + ":1")
        verify(contrast(plainText.color, background.color) >= 4.5)
        host.menu.close()
        AppTheme.dark = wasDark
    }

    Component { id: railComponent; NavigationRail {} }
    Component { id: navBarComponent; NavigationBar { width: 480 } }
    SignalSpy { id: chosenSpy; signalName: "chosen" }

    // Every screen's rail and bar come from one list of destinations: a
    // click or Enter says which was chosen, the selected one and the one
    // that wants attention are drawn so.
    function test_railAndBarChooseDestinations() {
        const rail = createTemporaryObject(railComponent, testCase, { selected: Destinations.Favorites,
                                                                      attention: Destinations.Settings })
        const railButtons = []
        for (let i = 0; i < rail.children.length; ++i) {
            if (rail.children[i].label !== undefined)
                railButtons.push(rail.children[i])
        }
        compare(railButtons.map(b => b.label), ["首页", "分类", "搜索", "收藏", "历史", "设置"])
        compare(railButtons.map(b => b.selected), [false, false, false, true, false, false])
        compare(railButtons.map(b => b.attention), [false, false, false, false, false, true])
        chosenSpy.target = rail
        chosenSpy.clear()
        mouseClick(railButtons[4])
        compare(chosenSpy.count, 1)
        compare(chosenSpy.signalArguments[0][0], Destinations.History)
        railButtons[1].forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(chosenSpy.signalArguments[1][0], Destinations.Categories)

        const bar = createTemporaryObject(navBarComponent, testCase, { selectedPosition: 2 })
        const barButtons = []
        for (let i = 0; i < bar.children.length; ++i) {
            if (bar.children[i].label !== undefined)
                barButtons.push(bar.children[i])
        }
        compare(barButtons.map(b => b.label), ["首页", "分类", "收藏", "设置"])
        verify(barButtons[2].selected)
        chosenSpy.target = bar
        chosenSpy.clear()
        mouseClick(barButtons[3])
        compare(chosenSpy.signalArguments[0][0], 3)
        compare(chosenSpy.signalArguments[0][1], Destinations.Settings)
    }

    Component {
        id: gridWithHeader
        PosterGrid {
            id: g
            property real headerHeight: 0
            width: 600; height: 500
            cellWidth: 150; cellHeight: 150
            model: 0
            header: Rectangle {
                width: 600; height: g.headerHeight; color: "orange"
                onHeightChanged: g.headerResized()
            }
            delegate: Rectangle { width: 140; height: 140; color: "steelblue" }
        }
    }

    // Banners that come with the cards are shown; banners that come once the
    // cards are on screen never move the card under a pointer that moves
    // over them, nor under keys pressed in the grid. A pointer that was
    // there before the cards and has not moved, or a grid that merely holds
    // the keyboard, leaves the header to show whole.
    function test_lateBannersLeaveTheCardUnderThePointer() {
        const grid = createTemporaryObject(gridWithHeader, testCase)
        const cardTop = () => grid.itemAtIndex(0).mapToItem(grid, 0, 0).y
        mouseMove(grid, 70, 70)
        grid.forceActiveFocus()
        grid.model = 40
        grid.headerHeight = 120
        compare(cardTop(), 120)
        wait(0)
        grid.headerHeight = 150
        compare(cardTop(), 150)
        // A key pressed in the grid: the cards stay.
        keyClick(Qt.Key_Right)
        grid.headerHeight = 170
        compare(cardTop(), 150)
        grid.focus = false
        grid.headerHeight = 120
        compare(cardTop(), 120)

        // Later, with the pointer moving on the cards, a taller header grows upward.
        mouseMove(grid, 90, 80)
        grid.headerHeight = 200
        compare(cardTop(), 120)
        // With the pointer elsewhere, the view shows the whole header again.
        mouseMove(testCase, 1000, 700)
        grid.headerHeight = 240
        compare(cardTop(), 240)
        // Scrolled down, what is on screen stays.
        grid.contentY = 300
        const before = grid.itemAtIndex(6).mapToItem(grid, 0, 0).y
        grid.headerHeight = 100
        compare(grid.itemAtIndex(6).mapToItem(grid, 0, 0).y, before)
    }

    // A banner's row is taken before its picture is decoded.
    function test_aBannerRowIsReservedBeforeItsPicture() {
        const pair = createTemporaryObject(bannersComponent, testCase, {
            width: 600, banners: [{ index: 0, image: "file:///nonexistent-banner.png", aspect: 0.25 }] })
        compare(pair.implicitHeight, 150)
        // A picture that cannot be read gives its row back.
        tryCompare(pair, "implicitHeight", 0)
    }

    Component {
        id: continueComponent
        Rectangle {
            property alias row: row
            width: 700; height: 260
            color: AppTheme.page
            ContinueRow {
                id: row
                x: 10; y: 10; width: 680
                entries: [0, 1, 2, 3].map(i => ({ video: { id: String(i) }, episode: i, name: "片名" + i,
                                                    image: "", episodeName: "第" + (i + 1) + "集",
                                                    progress: i === 3 ? -1 : 0.25 * (i + 1) }))
            }
        }
    }
    SignalSpy { id: continueSpy; signalName: "chosen" }

    // "继续观看" in both themes: a bar of how far each is (none when the
    // length is unknown); a click, Enter or Space resumes, ←/→ move.
    function test_continueRowResumesByMouseAndKeyboard_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_continueRowResumesByMouseAndKeyboard(data) {
        const wasDark = AppTheme.dark
        AppTheme.dark = data.dark
        const host = createTemporaryObject(continueComponent, testCase)
        const row = host.row
        continueSpy.target = row
        continueSpy.clear()
        const card = i => findChild(row, "continue-" + i)
        verify(row.visible)
        const bar = findChild(card(1), "continueProgress")
        fuzzyCompare(bar.width / bar.parent.width, 0.5, 0.01)
        verify(!findChild(card(3), "continueProgress").parent.visible)
        compare(findChild(card(0), "continueEpisode").text, "第1集")
        mouseClick(card(2))
        compare(continueSpy.count, 1)
        compare(continueSpy.signalArguments[0][1], 2)
        card(0).forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Right)
        verify(card(1).activeFocus)
        verify(findChild(card(1), "focusRing").visible)
        keyClick(Qt.Key_Return)
        compare(continueSpy.signalArguments[1][1], 1)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Space)
        compare(continueSpy.signalArguments[2][1], 0)
        // The last card, past the strip's edge, is scrolled into view.
        row.width = 400
        card(3).forceActiveFocus(Qt.TabFocusReason)
        const strip = findChild(row, "continueStrip")
        verify(card(3).x + card(3).width <= strip.contentX + strip.width + 1)
        row.entries = []
        verify(!row.visible)
        AppTheme.dark = wasDark
    }
    // A widget dropped in the same turn it was made or changed, as a page
    // cancelled while it is being built is: what it put off for the next turn
    // goes with it and never runs on what is left of it.
    function test_aWidgetDroppedAtOnceLeavesNoCallBehind_data() {
        return [{ tag: "menu", component: menuHost, cards: 0 },
                { tag: "grid", component: gridWithHeader, cards: 4 }]
    }
    function test_aWidgetDroppedAtOnceLeavesNoCallBehind(data) {
        failOnWarning(/./)
        for (let round = 0; round < 20; ++round) {
            const item = data.component.createObject(testCase)
            if (data.cards)
                item.model = data.cards
            testReaper.deleteNow(item)
            wait(0)
        }
        gc()
        wait(0)
    }
}
