// The aging buckets' edges as the settings form checks them before saving: three whole numbers
// of days, each 1–3650, rising. Answers the message to show, or '' when they may be sent.
export function agingEdgesError({ first, second, third }) {
  const days = [first, second, third].map((v) => (String(v ?? '').trim() === '' ? NaN : Number(v)))
  if (days.some((d) => !Number.isInteger(d) || d < 1 || d > 3650)) return '账龄分段天数需在 1-3650 之间'
  if (!(days[0] < days[1] && days[1] < days[2])) return '账龄分段天数需逐段递增'
  return ''
}
