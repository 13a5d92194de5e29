import { describe, expect, it } from 'vitest'
import { customerLabel, customerPayload, emptyCustomer, ledgerTotals, owes } from '../../frontend/src/customers.js'
import { emptyMaterial, materialPayload } from '../../frontend/src/materials.js'

describe('customer form', () => {
  it('starts as a new retail customer without a credit limit', () => {
    expect(emptyCustomer()).toMatchObject({ id: 0, category: '零售', creditLimit: 0, name: '', idCardPath: '' })
    expect(emptyCustomer()).not.toBe(emptyCustomer())
  })

  it('sends an emptied credit limit as 0 and trims the texts but not the attachment path', () => {
    const form = { ...emptyCustomer(), id: 7, name: ' 华联 ', contact: ' 王 ', creditLimit: '', idCardPath: ' /a b.jpg' }
    const sent = customerPayload(form)
    expect(sent).toMatchObject({ id: 7, name: '华联', contact: '王', creditLimit: 0, idCardPath: ' /a b.jpg' })
    expect(form.creditLimit).toBe('')
    expect(customerPayload({ ...form, creditLimit: 2500.5 }).creditLimit).toBe(2500.5)
  })
})

describe('ledger totals', () => {
  it('sums the listed orders, overpaid ones included', () => {
    const orders = [
      { quoteAmount: 100, paidAmount: 40, dueAmount: 60 },
      { quoteAmount: 50.5, paidAmount: 70.5, dueAmount: -20 },
      { quoteAmount: 0.1, paidAmount: 0.2, dueAmount: -0.1 },
    ]
    const t = ledgerTotals(orders)
    expect(t.count).toBe(3)
    expect(t.quote).toBeCloseTo(150.6, 9)
    expect(t.paid).toBeCloseTo(110.7, 9)
    expect(t.due).toBeCloseTo(39.9, 9)
  })

  it('answers zeros for no orders or a missing list', () => {
    for (const none of [[], null, undefined]) {
      expect(ledgerTotals(none)).toEqual({ quote: 0, paid: 0, due: 0, count: 0 })
    }
  })

  it.each([
    [0.01, true],
    [0, false],
    [-20, false],
    [null, false],
  ])('owes(%j) is %j', (amount, want) => {
    expect(owes(amount)).toBe(want)
  })
})

describe('material form', () => {
  it('sends trimmed texts and numbers, empty number fields as 0', () => {
    const form = {
      ...emptyMaterial(),
      id: 3,
      name: ' 方管 ',
      category: ' 木料 ',
      purchasePrice: '',
      historyPrice: 12.345,
      stock: '2.333',
    }
    expect(materialPayload(form)).toMatchObject({
      id: 3,
      name: '方管',
      category: '木料',
      purchasePrice: 0,
      historyPrice: 12.345,
      stock: 2.333,
    })
  })
})

describe('customerLabel', () => {
  it.each([
    [{ name: '星河餐饮', phone: '138', contact: '王', namesakes: 1 }, '星河餐饮（138）'],
    [{ name: '星河餐饮', phone: '', contact: '王经理', namesakes: 2 }, '星河餐饮（王经理）'],
    [{ name: '星河餐饮', phone: '', contact: '', namesakes: 1 }, '星河餐饮（未填写电话）'],
    [{ name: '星河餐饮', phone: '138', namesakes: 0 }, '星河餐饮'],
    [{ name: '星河餐饮', phone: '138' }, '星河餐饮'],
    [null, ''],
  ])('customerLabel(%j) is %s', (row, text) => {
    expect(customerLabel(row)).toBe(text)
  })
})
