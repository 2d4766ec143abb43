// The large preview (lightbox).

// Wires the lightbox; does nothing when the page has none.
export function installLargePreview() {}

// Opens the large preview on a photo of the group at `groupIndex`.
export function openPreview() {}
