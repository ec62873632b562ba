phonelist.tp
labels.tp
