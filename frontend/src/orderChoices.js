// The fixed choice lists of the order and payment screens, in the order every list shows them.
export const ORDER_STATUSES = ['未结款', '部分回款', '已开票未回款', '已结清']
export const INVOICE_STATUSES = ['未开票', '已开票']
export const PAY_METHODS = ['微信', '支付宝', '对公', '现金']
export const INVOICE_FLAGS = ['未开票', '已开票']
// A payment's kinds; a deposit can be entered as a share of the order's quote.
export const PAY_KINDS = ['定金', '进度款', '尾款', '其他']
