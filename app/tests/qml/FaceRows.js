// What the Qt Quick Tests read of a face row.
.pragma library

// The avatars a face list shows, in order (its row's children that show a face).
function avatars(list) {
    const row = list.children[0]
    const found = []
    for (let i = 0; i < row.children.length; ++i) {
        if (row.children[i].imageURL !== undefined)
            found.push(row.children[i])
    }
    return found
}
