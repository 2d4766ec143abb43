// The arguments of compute_hashes, shared by the System Scan and the catalogue scan. Exact mode
// sends the threshold as null rather than leaving the key out.
export function computeHashesArgs({ mode, threshold, scanType }) {
  const similar = mode !== 'exact';
  return {
    similarityNeeded: similar,
    similarityThreshold: similar ? threshold : null,
    scanType: scanType || 'system_scan',
    scanMode: similar ? 'similar' : 'exact',
  };
}
