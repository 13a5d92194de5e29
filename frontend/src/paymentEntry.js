// Recording a payment, as both payment forms do it: the kind, a deposit entered as a share of
// the order's quote, and a question before a payment that takes the order above its quote. The
// backend works out the share's amount and the overpayment (CheckPayment), so the rule is its.
import { ref } from 'vue'
import { api, showToast } from './api.js'
import { money, today } from './format.js'
import { numberOrZero } from './numberInput.js'

export const DEPOSIT = '定金'

// A new payment as both forms start it: today, by WeChat, not invoiced, of no particular kind.
export const freshPayment = (orderId = 0) => ({
  orderId,
  amount: 0,
  payDate: today(),
  method: '微信',
  invoiceFlag: '未开票',
  remark: '',
  kind: '其他',
})

export function overpayText(check) {
  return `登记后该订单已收 ${money(check.paidAfter)}，超出报价 ${money(check.quoteAmount)} 共 ${money(check.overpaidBy)}。确定登记？`
}

export function creditText(check) {
  const part = check.paidAmount > 0 ? `本单未收 ${money(check.orderOwed)}` : `本单 ${money(check.orderOwed)}`
  return (
    `客户“${check.customerName}”信用额度 ${money(check.creditLimit)}：现有欠款 ${money(check.outstanding)}，` +
    `加上${part}，共 ${money(check.total)}，超出额度 ${money(check.exceedBy)}。确定保存？`
  )
}

// `payment` is the form's reactive payment (orderId, amount, kind, …).
export function usePaymentEntry(payment) {
  // The share of the quote typed for a deposit ('' while the amount is typed instead).
  const percent = ref('')
  // The check of the payment awaiting confirmation of its overpayment; null: no question.
  const overpay = ref(null)
  let serial = 0

  // The amount follows the typed share of the quote, as the backend works it out.
  async function applyPercent() {
    overpay.value = null
    const share = numberOrZero(percent.value)
    if (payment.kind !== DEPOSIT || !(share > 0) || !(Number(payment.orderId) > 0)) return
    const mine = ++serial
    try {
      const check = await api.CheckPayment({ ...payment, amount: 0 }, share)
      if (mine === serial) payment.amount = check.amount
    } catch (e) {
      if (mine === serial) showToast(e?.message || '计算失败', 'error')
    }
  }

  // A typed amount replaces the share; a kind other than a deposit has none.
  function amountTyped() {
    serial += 1
    percent.value = ''
    overpay.value = null
  }
  function kindChosen() {
    if (payment.kind !== DEPOSIT) percent.value = ''
    overpay.value = null
  }

  // Before saving `amount`: true when it may be saved now. A payment above what the order still
  // owes is held as the question instead. A failed check is toasted and holds the save too.
  async function cleared(amount) {
    try {
      const check = await api.CheckPayment({ ...payment, amount }, 0)
      if (check?.overpaidBy > 0) {
        overpay.value = check
        return false
      }
      return true
    } catch (e) {
      showToast(e?.message || '保存失败', 'error')
      return false
    }
  }

  function reset() {
    serial += 1
    percent.value = ''
    overpay.value = null
  }

  return { percent, overpay, applyPercent, amountTyped, kindChosen, cleared, reset }
}

// Before an order is saved: whether it takes its customer past the credit limit. The answer that
// is over the limit is the question to show until it is accepted or the figures change.
export function useCreditQuestion() {
  const question = ref(null)
  let accepted = false

  async function cleared(customerId, quote, orderId) {
    if (accepted) return true
    const check = await api.CheckOrderCredit(customerId, quote, orderId)
    if (check?.over) {
      question.value = check
      return false
    }
    return true
  }
  function accept() {
    accepted = true
    question.value = null
  }
  function reset() {
    accepted = false
    question.value = null
  }
  return { question, cleared, accept, reset }
}
