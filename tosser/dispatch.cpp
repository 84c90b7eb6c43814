namespace tosser {}
