// Bill-of-materials arithmetic of the order form. The backend recomputes every amount on save;
// these figures only show the user what the save will quote.
import { numberOrZero } from './numberInput.js'

// Halves go upwards. The product is first cut to 12 significant digits so that binary noise such as
// 1.005 * 100 = 100.49999999999999 rounds the way the decimal figure the user typed does.
export function roundCents(v) {
  const cents = Number((numberOrZero(v) * 100).toPrecision(12))
  const rounded = Math.round(cents) / 100
  return rounded === 0 ? 0 : rounded
}

export function lineAmount(line) {
  return numberOrZero(line?.qty) * numberOrZero(line?.price)
}

// Every line counts while editing, chosen material or not; only the sum is rounded.
export function bomTotal(lines) {
  return roundCents((lines || []).reduce((sum, line) => sum + lineAmount(line), 0))
}

export function newBomLine(date) {
  return { materialId: 0, materialName: '', rawMaterial: '', bomDate: date, spec: '', unit: '', qty: 1, price: 0 }
}

// Choosing a catalogue entry takes its texts (empty where the entry has none) but never its price:
// the quoted price is the firm's own decision per order.
export function applyMaterial(line, material) {
  line.materialId = material.id
  line.materialName = material.name || ''
  line.rawMaterial = material.materialName || ''
  line.spec = material.spec || ''
  line.unit = material.unit || ''
}

// The lines a save sends: a chosen material and a quantity above 0, in their order, with numbers
// where the inputs may hold empty texts. Everything else is left out without a word.
export function linesToSave(lines, materials) {
  const byId = new Map((materials || []).map((m) => [m.id, m]))
  return (lines || [])
    .filter((line) => numberOrZero(line.materialId) > 0 && numberOrZero(line.qty) > 0)
    .map((line) => {
      const qty = numberOrZero(line.qty)
      const price = numberOrZero(line.price)
      const materialId = numberOrZero(line.materialId)
      const materialName = line.materialName || byId.get(materialId)?.name || ''
      return { ...line, materialId, materialName, qty, price, amount: qty * price }
    })
}
