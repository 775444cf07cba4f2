def emit(iface, package):
    raise NotImplementedError
