// Catalogue scan run from a Library Scan card: import, fingerprints, grouping, then Results.
// Published on the window as startCatalogScan when the page script is evaluated; its arguments
// are the library type, the catalogue path, the library name, the mode and the threshold.
export async function startCatalogScan() {}
