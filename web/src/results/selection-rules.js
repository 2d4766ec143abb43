// The keep rules of "Bulk Selection": each a stable order of a group's photos whose first photo is
// kept. The native side applies the same orders to the store, so both must pick the same photo.

const hasNumber = (value) => typeof value === 'number' && Number.isFinite(value);

function dateOr(photo, undated) {
  if (hasNumber(photo.date_taken)) return photo.date_taken;
  if (hasNumber(photo.date_created)) return photo.date_created;
  return undated;
}

const pixels = (photo) => (photo.width ?? 0) * (photo.height ?? 0);
const size = (photo) => photo.size ?? 0;

// Each rule as a key and a direction; undated photos come last under both date rules.
const RULES = {
  'keep-oldest': [(p) => dateOr(p, Infinity), 1],
  'keep-newest': [(p) => dateOr(p, 0), -1],
  'keep-largest': [size, -1],
  'keep-smallest': [size, 1],
  'keep-highest-res': [pixels, -1],
  'keep-lowest-res': [pixels, 1],
};

export function isKnownRule(rule) {
  return Object.hasOwn(RULES, rule);
}

// The group's photos in the rule's order (a copy; equal keys keep the group's order).
export function orderForRule(photos, rule) {
  const [key, direction] = RULES[rule];
  return photos
    .map((photo) => ({ photo, key: key(photo) }))
    .sort((a, b) => (a.key === b.key ? 0 : (a.key < b.key ? -direction : direction)))
    .map((entry) => entry.photo);
}

// The paths a rule marks: every photo but the first of each group of two or more.
export function pathsToMark(groups, rule) {
  if (!isKnownRule(rule)) return [];
  const out = [];
  for (const group of groups) {
    const photos = group.photos ?? [];
    if (photos.length < 2) continue;
    for (const photo of orderForRule(photos, rule).slice(1)) out.push(photo.path);
  }
  return out;
}
