// The one way a field's text becomes a number. Number inputs hand over '' when emptied and the
// bridge refuses a text where a number belongs, so an empty or unreadable entry (and anything
// that is not a finite number) counts as 0.
export function numberOrZero(v) {
  if (v === '' || v == null) return 0
  const n = Number(v)
  return Number.isFinite(n) ? n : 0
}
