import { describe, expect, it } from 'vitest'
import { agingEdgesError } from '../../frontend/src/aging.js'
import { creditText, overpayText } from '../../frontend/src/paymentEntry.js'

describe('agingEdgesError', () => {
  it.each([
    [{ first: 30, second: 60, third: 90 }, ''],
    [{ first: 1, second: 2, third: 3650 }, ''],
    [{ first: '15', second: '45', third: '120' }, ''],
    [{ first: 0, second: 60, third: 90 }, '账龄分段天数需在 1-3650 之间'],
    [{ first: 30, second: 60, third: 3651 }, '账龄分段天数需在 1-3650 之间'],
    [{ first: 30.5, second: 60, third: 90 }, '账龄分段天数需在 1-3650 之间'],
    [{ first: '', second: 60, third: 90 }, '账龄分段天数需在 1-3650 之间'],
    [{ first: 60, second: 60, third: 90 }, '账龄分段天数需逐段递增'],
    [{ first: 40, second: 30, third: 90 }, '账龄分段天数需逐段递增'],
  ])('%o → %s', (edges, message) => {
    expect(agingEdgesError(edges)).toBe(message)
  })
})

describe('the questions before saving', () => {
  it('names the overpayment with the figures of the check', () => {
    expect(overpayText({ paidAfter: 1663, quoteAmount: 1326, overpaidBy: 337 })).toBe(
      '登记后该订单已收 ¥1,663.00，超出报价 ¥1,326.00 共 ¥337.00。确定登记？',
    )
  })

  it('says what an edited order still owes when it has received money', () => {
    const check = { customerName: '远航装饰', creditLimit: 2000, outstanding: 0, paidAmount: 663, orderOwed: 2337, total: 2337, exceedBy: 337 }
    expect(creditText(check)).toBe(
      '客户“远航装饰”信用额度 ¥2,000.00：现有欠款 ¥0.00，加上本单未收 ¥2,337.00，共 ¥2,337.00，超出额度 ¥337.00。确定保存？',
    )
    expect(creditText({ ...check, paidAmount: 0, orderOwed: 3000, total: 3000, exceedBy: 1000 })).toContain('加上本单 ¥3,000.00，')
  })
})
