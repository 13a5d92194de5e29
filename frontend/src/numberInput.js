// Number inputs hand over '' when empty; the bridge refuses a text where a number belongs, so an
// empty or unreadable field travels as 0.
export function numberOrZero(v) {
  if (v === '' || v == null) return 0
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}
