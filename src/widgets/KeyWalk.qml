pragma Singleton
import QtQuick

// Lets a container order the Tab stops inside it. A stop that takes the
// keyboard itself (a chip, a banner) hands Tab to the nearest ancestor that
// offers walkTab(forward); without one, Tab moves on in the item order.
QtObject {
    function walk(item, forward) {
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (typeof p.walkTab === "function") {
                p.walkTab(forward)
                return true
            }
        }
        return false
    }
    function inside(item, ancestor) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }
    // The first Tab stop outside a container in one direction, or null.
    function outside(container, forward) {
        let next = container
        for (let guard = 0; guard < 2000; ++guard) {
            next = next.nextItemInFocusChain(forward)
            if (!next || next === container)
                return null
            if (!inside(next, container))
                return next
        }
        return null
    }
}
