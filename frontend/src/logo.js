import logoUrl from './assets/logo.png'

export default logoUrl
