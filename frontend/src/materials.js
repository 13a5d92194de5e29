// Material shapes shared by the materials screen.
import { numberOrZero } from './numberInput.js'

// Shown until the backend's own list arrives.
export const BUILT_IN_CATEGORIES = ['钢材', '铝板', '亚克力', 'LED灯', '油漆', '五金配件', '其他']

export function emptyMaterial() {
  return {
    id: 0,
    name: '',
    materialName: '',
    category: '',
    spec: '',
    unit: '',
    purchasePrice: 0,
    historyPrice: 0,
    stock: 0,
    remark: '',
  }
}

const TEXT_FIELDS = ['name', 'materialName', 'category', 'spec', 'unit', 'remark']
const NUMBER_FIELDS = ['purchasePrice', 'historyPrice', 'stock']

// The form as the backend takes it: texts without surrounding blanks, numbers as numbers.
export function materialPayload(form) {
  const out = { ...form }
  for (const key of TEXT_FIELDS) out[key] = String(form[key] ?? '').trim()
  for (const key of NUMBER_FIELDS) out[key] = numberOrZero(form[key])
  // The stamp the row was read with: a save after someone else's is refused, not overwriting it.
  out.baseUpdatedAt = String(form.updatedAt ?? '')
  return out
}
