// The page's fixed elements, looked up once. Elements a module creates itself
// (rows, ribbons, canvases) belong to that module and are not listed here.

/** The element with this id, or null when the document has none. */
export const $ = (id) => document.getElementById(id);

export const topbar = $('topbar');
export const stage = $('stage');
export const pageHost = $('pageHost');
export const startScreen = $('startScreen');
export const pageIndicator = $('pageIndicator');
export const outlinePanel = $('outlinePanel');
export const outlineList = $('outlineList');
export const bookmarkPanel = $('bookmarkPanel');
export const bookmarkList = $('bookmarkList');
export const jumpBox = $('jumpBox');
export const jumpInput = $('jumpInput');
export const jumpTotal = $('jumpTotal');
export const toast = $('toast');
export const dropMask = $('dropMask');
export const fileInput = $('fileInput');
export const docTitle = $('docTitle');
export const recentBox = $('recentBox');
export const recentList = $('recentList');
