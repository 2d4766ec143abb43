// The similarity threshold a scan sends: an integer from 1 to 13. Anything else (a missing value,
// text that is not a whole number, a value out of range) becomes the recommended 9.
export const RECOMMENDED_THRESHOLD = 9;

export function normalizeThreshold(value) {
  const n = typeof value === 'string' && /^\s*\d+\s*$/.test(value) ? Number(value) : value;
  return Number.isInteger(n) && n >= 1 && n <= 13 ? n : RECOMMENDED_THRESHOLD;
}

// The run's mode: "exact" or, for anything else (an empty value included), "similar".
export function normalizeMode(mode) {
  return mode === 'exact' ? 'exact' : 'similar';
}
