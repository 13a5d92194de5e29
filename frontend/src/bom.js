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

// Installation, labour, transport and design fees: a line with a name of its own and no catalogue
// material (material id 0). `free` only tells the editor to offer a name box; it is never sent.
export function newFreeLine(date) {
  return { ...newBomLine(date), free: true, unit: '项' }
}

// A stored line without a catalogue material is such a fee line.
export function markFreeLines(lines) {
  return (lines || []).map((line) => ({ ...line, free: !(numberOrZero(line.materialId) > 0) }))
}

// The name a line is saved under: the catalogue entry's, or else the name typed on the line (the
// fee's own name, or its 材料名称 box). Empty: the line names nothing and is not saved.
function savedName(line, byId) {
  const materialId = numberOrZero(line.materialId)
  if (materialId > 0) return line.materialName || byId.get(materialId)?.name || ''
  return String(line.materialName ?? '').trim() || String(line.rawMaterial ?? '').trim()
}

// The first line the form must not save, as a message naming its row; '' when every line may go.
export function billProblem(lines) {
  const i = (lines || []).findIndex((line) => numberOrZero(line.qty) < 0)
  return i < 0 ? '' : `第 ${i + 1} 行数量不能为负数`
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

// The lines a save sends: a chosen material or a typed name, and a quantity above 0, in their
// order, with numbers where the inputs may hold empty texts. Lines naming nothing or without a
// quantity are left out without a word.
export function linesToSave(lines, materials) {
  const byId = new Map((materials || []).map((m) => [m.id, m]))
  return (lines || [])
    .map((line) => ({ line, materialName: savedName(line, byId) }))
    .filter(({ line, materialName }) => materialName !== '' && numberOrZero(line.qty) > 0)
    .map(({ line, materialName }) => {
      const { free, ...rest } = line
      const qty = numberOrZero(line.qty)
      const price = numberOrZero(line.price)
      const materialId = numberOrZero(line.materialId)
      return { ...rest, materialId, materialName, qty, price, amount: qty * price }
    })
}
