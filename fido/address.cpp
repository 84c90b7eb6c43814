namespace fido {}
