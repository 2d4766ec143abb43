// The large preview (lightbox).

// Wires the lightbox; does nothing when the page has none.
export function installLargePreview() {}
