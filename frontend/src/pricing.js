// Sign-trade pricing of one bill line, as the backend prices it on save: the chargeable quantity
// from the pricing mode and the size, the minimum charge, the cost, and the order figures summed
// from the lines. The backend's copy of these rules answers the same shared table of cases, so a
// change here must be made there too. Money is rounded the backend's way (×100, halves away from
// zero, ÷100) so the preview never differs from what the save stores.
import { numberOrZero as num } from './numberInput.js'

export const PRICING_MODES = ['按数量', '按面积', '按长度', '按周长']
export const DEFAULT_MODE = '按数量'

// An empty or unknown name prices by the typed quantity, as lines did before modes existed.
export function parseMode(name) {
  return PRICING_MODES.includes(name) ? name : DEFAULT_MODE
}

// Which inputs a mode reads: area and perimeter take 宽 × 高 × 件数, length 长 × 件数.
export function modeInputs(mode) {
  switch (parseMode(mode)) {
    case '按面积':
    case '按周长':
      return { qty: false, width: true, height: true, pieces: true }
    case '按长度':
      return { qty: false, width: true, height: false, pieces: true }
    default:
      return { qty: true, width: false, height: false, pieces: false }
  }
}

export function roundTo(v, decimals) {
  const scale = 10 ** decimals
  const r = Math.sign(v) * (Math.round(Math.abs(v) * scale) / scale)
  return r === 0 ? 0 : r
}

// A figure as a size is shown: rounded to 3 decimals the rules' way, trailing zeros dropped.
const sizeFigure = (v) => String(roundTo(num(v), 3))

// The size a computed mode reads, as entered: "4×2.5m×1件" for area and perimeter, "5m×2件"
// for length, '' for a line by quantity. 0 pieces reads as the 1 piece it counts as.
export function sizeText(line) {
  const mode = parseMode(line?.pricingMode)
  if (mode === DEFAULT_MODE) return ''
  const pieces = `${sizeFigure(num(line?.pieces) === 0 ? 1 : line.pieces)}件`
  if (mode === '按长度') return `${sizeFigure(line?.width)}m×${pieces}`
  return `${sizeFigure(line?.width)}×${sizeFigure(line?.height)}m×${pieces}`
}

// Minimums and cost prices below 0 count as 0.
const nonNegative = (v) => (v > 0 ? v : 0)
const measured = (d) => d > 0

// A computed mode whose size is missing or negative gives 0: an unmeasured line is not billed,
// not even at its minimum area. "按数量" answers the typed quantity unrounded, any sign.
export function lineQty(line) {
  const mode = parseMode(line?.pricingMode)
  if (mode === DEFAULT_MODE) return num(line?.qty)
  const rawPieces = num(line?.pieces)
  if (rawPieces < 0) return 0
  const pieces = rawPieces === 0 ? 1 : rawPieces
  const w = num(line?.width)
  const h = num(line?.height)
  let qty = 0
  if (mode === '按面积') {
    if (!measured(w) || !measured(h)) return 0
    qty = Math.max(w * h, nonNegative(num(line?.minArea))) * pieces
  } else if (mode === '按长度') {
    if (!measured(w)) return 0
    qty = w * pieces
  } else {
    if (!measured(w) || !measured(h)) return 0
    qty = 2 * (w + h) * pieces
  }
  return roundTo(qty, 3)
}

// The minimum charge lifts a billed line priced at or above 0 only; a credit or discount line
// keeps its own amount, and a line not billed (quantity 0) stays at 0.
// `valid` is false when a figure overflows.
export function priceLine(line) {
  const qty = lineQty(line)
  const product = qty * num(line?.price)
  const minCharge = nonNegative(num(line?.minCharge))
  const rawAmount = qty !== 0 && product >= 0 && product < minCharge ? minCharge : product
  const amount = roundTo(rawAmount, 2)
  const rawCost = qty * nonNegative(num(line?.costPrice))
  const cost = roundTo(rawCost, 2)
  const valid = Number.isFinite(qty) && Number.isFinite(amount) && Number.isFinite(cost)
  return { valid, qty, rawAmount, amount, rawCost, cost }
}

export const lineCounts = (priced) => priced.qty !== 0

// The quote and the material cost: the counting lines' unrounded figures summed, rounded once.
export function totalBill(lines) {
  let valid = true
  let quote = 0
  let cost = 0
  for (const line of lines || []) {
    const p = priceLine(line)
    if (!lineCounts(p)) continue
    if (!p.valid) valid = false
    quote += p.rawAmount
    cost += p.rawCost
  }
  const out = { valid, quote: roundTo(quote, 2), materialCost: roundTo(cost, 2) }
  if (!Number.isFinite(out.quote) || !Number.isFinite(out.materialCost)) out.valid = false
  return out
}

// A level price of 0 or less falls back to the level-1 price; levels other than 2 and 3 read as 1.
export function levelPrice(material, level) {
  const base = num(material?.price)
  const chosen = level === 2 ? num(material?.price2) : level === 3 ? num(material?.price3) : base
  return chosen > 0 ? chosen : base
}

export function marginPercent(quote, profit) {
  return quote > 0 ? roundTo((profit / quote) * 100, 2) : 0
}

// A quote at or below 0 that carries a cost is always below the warning; an empty order never is.
export function marginBelow(quote, cost, warnPercent) {
  if (!(quote > 0)) return cost > 0
  return marginPercent(quote, quote - cost) < warnPercent
}

// A line priced below its cost: the amount does not cover what the material costs.
export function belowCost(line) {
  const p = priceLine(line)
  return lineCounts(p) && p.valid && p.rawAmount < p.rawCost
}

// Picking a catalogue entry takes its pricing figures as the line's own, so later catalogue changes
// leave the line alone, and its price for the customer's level when the entry has one (an entry
// without prices leaves the typed price as it was).
export function applyMaterialPricing(line, material, level) {
  line.pricingMode = parseMode(material?.pricingMode)
  line.costPrice = num(material?.costPrice)
  line.minCharge = num(material?.minCharge)
  line.minArea = num(material?.minArea)
  const price = levelPrice(material, level)
  if (price > 0) line.price = price
}

// "按客户等级重新定价": every line taken from the catalogue gets its entry's price for the level.
export function repriceLines(lines, materials, level) {
  const byId = new Map((materials || []).map((m) => [m.id, m]))
  for (const line of lines || []) {
    const material = byId.get(num(line.materialId))
    const price = material ? levelPrice(material, level) : 0
    if (price > 0) line.price = price
  }
}

// The size fields a line's mode reads, by name.
const sizeFieldsOf = (line) => ['width', 'height', 'pieces'].filter((key) => modeInputs(line?.pricingMode)[key])

// A size or piece count the line's mode reads is below 0; the save refuses such a line.
export function sizeNegative(line) {
  return sizeFieldsOf(line).some((key) => num(line?.[key]) < 0)
}

// The first line whose size the save would refuse, as a message naming its row; '' when none.
export function sizeProblem(lines) {
  const i = (lines || []).findIndex(sizeNegative)
  return i < 0 ? '' : `第 ${i + 1} 行尺寸和件数不能为负数`
}

// The lines as a save sends them: a computed mode's quantity is the one its size gives, and the
// size fields its mode does not read (hidden in the form) go as 0.
export function withComputedQty(lines) {
  return (lines || []).map((line) => {
    const read = sizeFieldsOf(line)
    const out = { ...line }
    for (const key of ['width', 'height', 'pieces']) if (!read.includes(key)) out[key] = 0
    if (parseMode(line.pricingMode) !== DEFAULT_MODE) out.qty = lineQty(line)
    return out
  })
}

// The pricing fields of a catalogue entry's form, and the same as the backend takes them.
export function emptyMaterialPricing() {
  return { pricingMode: DEFAULT_MODE, price: 0, price2: 0, price3: 0, costPrice: 0, minCharge: 0, minArea: 0 }
}
export function materialPricingPayload(form) {
  const out = { pricingMode: parseMode(form?.pricingMode) }
  for (const key of ['price', 'price2', 'price3', 'costPrice', 'minCharge', 'minArea']) out[key] = num(form?.[key])
  return out
}

export const DEFAULT_LEVEL_NAMES = ['零售价', '会员价', '批发价']
