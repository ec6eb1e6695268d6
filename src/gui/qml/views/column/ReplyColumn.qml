// A 30-wide column with the reply button of each row.
ButtonColumn {
    buttonName: "replyButton"
    iconName: "reply"
}
