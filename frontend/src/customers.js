// Customer shapes and figures shared by the customer screens.
import { numberOrZero } from './numberInput.js'

export const CUSTOMER_CATEGORIES = ['零售', '工程', '长期合作']

export function emptyCustomer() {
  return {
    id: 0,
    name: '',
    contact: '',
    phone: '',
    address: '',
    category: '零售',
    creditLimit: 0,
    priceLevel: 1,
    idCardPath: '',
    remark: '',
  }
}

const TEXT_FIELDS = ['name', 'contact', 'phone', 'address', 'remark']

// The form as the backend takes it: texts without surrounding blanks, the credit limit a number.
export function customerPayload(form) {
  const out = { ...form, creditLimit: numberOrZero(form.creditLimit), priceLevel: Number(form.priceLevel) || 1 }
  for (const key of TEXT_FIELDS) out[key] = String(form[key] ?? '').trim()
  // The stamp the form was read with: a save after someone else's is refused, not overwriting it.
  out.baseUpdatedAt = String(form.updatedAt ?? '')
  return out
}

// What tells a customer apart from others of the same name: the phone, else the contact; empty
// for a customer whose name no other customer has (`namesakes` from the register's rows).
export function namesakeHint(c) {
  return c?.namesakes > 0 ? c.phone || c.contact || '未填写电话' : ''
}

// A customer's name as lists and pickers show it, with the phone beside a shared name.
export function customerLabel(c) {
  if (!c) return ''
  const hint = namesakeHint(c)
  return hint ? `${c.name}（${hint}）` : c.name
}

// The ledger's totals come from the orders it lists, so they always match the table below them.
export function ledgerTotals(orders) {
  const list = Array.isArray(orders) ? orders : []
  const sum = (key) => list.reduce((total, o) => total + numberOrZero(o?.[key]), 0)
  return { quote: sum('quoteAmount'), paid: sum('paidAmount'), due: sum('dueAmount'), count: list.length }
}

// Red while money is still owed, grey once settled or overpaid.
export function owes(amount) {
  return numberOrZero(amount) > 0
}
