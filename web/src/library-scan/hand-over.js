// Hand-over of a Windows Photos library's photo paths to the System Scan source list.
export function handleLibraryPathsExtracted() {}
