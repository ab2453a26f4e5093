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
}
