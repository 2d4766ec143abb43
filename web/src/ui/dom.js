// DOM helpers: elements are built from text nodes and attributes, never from markup strings, so a
// path or an error text with "<" in it shows literally.

export function byId(id) {
  return document.getElementById(id);
}

// Creates an element: `props` may hold className, text (a text node), title, dataset, attrs and
// any plain property; `children` are elements or texts.
export function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  const { className, text, title, dataset, attrs, ...rest } = props;
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (title !== undefined && title !== null) node.title = String(title);
  for (const [key, value] of Object.entries(dataset ?? {})) node.dataset[key] = String(value);
  for (const [key, value] of Object.entries(attrs ?? {})) node.setAttribute(key, String(value));
  Object.assign(node, rest);
  for (const child of children) node.append(child);
  return node;
}

export function show(node) {
  node?.classList.remove('hidden');
}

export function hide(node) {
  node?.classList.add('hidden');
}

export function isShown(node) {
  return !!node && !node.classList.contains('hidden');
}

// "1 photo", "0 photos", "2 photos": the plural unless the count is exactly 1.
export function plural(count, word, pluralWord = `${word}s`) {
  return count === 1 ? word : pluralWord;
}

// A count with the grouping of the user's locale.
export function formatCount(n) {
  return Number(n).toLocaleString();
}
